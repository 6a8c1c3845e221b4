/*
 * Presents a MessageList to Qt views row by row and keeps no copy of the records, so each read
 * goes to the list at the moment of the call. The constructor registers the model as the list's
 * observer, and the list then reports its changes through the begin, end and changed calls, which
 * are passed on to Qt's own row notifications. The list therefore has to call begin before it
 * alters its records and the matching end afterwards, or views would work with stale row numbers.
 */
#include "messaging/chat_message_model.h"

#include <QJsonObject>

#include "messaging/message_record.h"

namespace zelvora::messaging {
namespace {

// Keeps "absent" apart from "present but empty or false": a sendFailed of false gives a valid
// QVariant holding false, while nullopt gives an invalid one.
template <typename T>
QVariant optionalValue(const std::optional<T>& value) {
    return value ? QVariant::fromValue(*value) : QVariant();
}

}  // namespace

ChatMessageModel::ChatMessageModel(MessageList& list, QObject* parent)
    : QAbstractListModel(parent), list_(list) {
    list_.setObserver(this);
}

ChatMessageModel::~ChatMessageModel() {
    // The list lives on after the model, so it must not keep a pointer to it.
    list_.setObserver(nullptr);
}

int ChatMessageModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is itself a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : list_.size();
}

QVariant ChatMessageModel::data(const QModelIndex& index, int role) const {
    // A row equal to the list's size is already out of range: with 3 records, rows 0 to 2 are
    // readable.
    if (!index.isValid() || index.row() < 0 || index.row() >= list_.size()) return {};
    const store::Message& r = list_.at(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
        case TextRole:
            return r.content;
        case RecordRole:
            return QVariant::fromValue(r);
        case IdRole:
            return r.id;
        case ClientMessageIdRole:
            return optionalValue(r.clientMessageId);
        case ContentTypeRole:
            return r.contentType;
        case SenderIdRole:
            return r.senderId;
        case IsMeRole:
            return r.isMe;
        case SeqIdRole:
            return r.seqId;
        case IsPendingRole:
            return isPending(r);
        case IsRecalledRole:
            return r.isRecalled;
        case TimeRole:
            return optionalValue(r.time);
        case CreatedAtRole:
            return optionalValue(r.createdAt);
        case SenderNameRole:
            return optionalValue(r.senderName);
        case SenderAvatarRole:
            return optionalValue(r.senderAvatar);
        case SenderRoleRole:
            return r.senderRole;
        case MentionsRole:
            return r.mentions ? QVariant(*r.mentions) : QVariant();
        case ReplyToRole:
            // Anything but a JSON object, null included, reads as no quote.
            return r.replyTo.isObject() ? QVariant(r.replyTo.toObject()) : QVariant();
        case SendFailedRole:
            return optionalValue(r.sendFailed);
        case FailedAtMaxSeqIdRole:
            return optionalValue(r.failedAtMaxSeqId);
        case UploadProgressRole:
            return optionalValue(r.uploadProgress);
        default:
            return {};
    }
}

QHash<int, QByteArray> ChatMessageModel::roleNames() const {
    // Starts from Qt's default names, so that delegates can go on using names such as "display".
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert({{RecordRole, "record"},
                  {IdRole, "id"},
                  {ClientMessageIdRole, "clientMessageId"},
                  {TextRole, "text"},
                  {ContentTypeRole, "contentType"},
                  {SenderIdRole, "senderId"},
                  {IsMeRole, "isMe"},
                  {SeqIdRole, "seqId"},
                  {IsPendingRole, "isPending"},
                  {IsRecalledRole, "isRecalled"},
                  {TimeRole, "time"},
                  {CreatedAtRole, "createdAt"},
                  {SenderNameRole, "senderName"},
                  {SenderAvatarRole, "senderAvatar"},
                  {SenderRoleRole, "senderRole"},
                  {MentionsRole, "mentions"},
                  {ReplyToRole, "replyTo"},
                  {SendFailedRole, "sendFailed"},
                  {FailedAtMaxSeqIdRole, "failedAtMaxSeqId"},
                  {UploadProgressRole, "uploadProgress"}});
    return names;
}

// Both ends are inclusive: three records added at the newest end are reported as 0 and 2.
void ChatMessageModel::beginInsert(int first, int last) {
    beginInsertRows({}, first, last);
}

void ChatMessageModel::endInsert() {
    endInsertRows();
}

void ChatMessageModel::beginRemove(int first, int last) {
    beginRemoveRows({}, first, last);
}

void ChatMessageModel::endRemove() {
    endRemoveRows();
}

// With five rows, moving 1 to 3 passes 4 to Qt, and moving 3 to 1 passes 1. The two rows must
// differ, since Qt refuses a move onto the same place.
void ChatMessageModel::beginMove(int from, int to) {
    // Qt names the destination as the row the moved one goes before, in the
    // list as it was.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
}

void ChatMessageModel::endMove() {
    endMoveRows();
}

// No roles are named, which tells views that any of the row's values may have changed.
void ChatMessageModel::changed(int row) {
    const QModelIndex at = index(row);
    Q_EMIT dataChanged(at, at);
}

}  // namespace zelvora::messaging
