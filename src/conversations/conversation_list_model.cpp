#include "conversations/conversation_list_model.h"

#include <QHash>
#include <QSet>

#include "conversations/row_facts.h"
#include "platform/clock.h"
#include "render/content_type.h"
#include "render/meeting_state.h"
#include "render/record_fields.h"

namespace zelvora::conversations {

ConversationListModel::ConversationListModel(QObject* parent) : QAbstractListModel(parent) {
    now_ = [] { return Clock::current().nowMs(); };
    // Queued: the rows are asked once the notifier has finished marking.
    connect(&render::EndedMeetingFeed::instance(), &render::EndedMeetingFeed::meetingEnded, this,
            &ConversationListModel::showMeetingEnded, Qt::QueuedConnection);
}

void ConversationListModel::showMeetingEnded(const QString& meetingId) {
    if (meetingId.isEmpty()) return;
    for (int i = 0; i < rows_.size(); ++i) {
        const ChatRow& row = rows_[i];
        if (row.lastMessageContentType.value_or(0) != render::ContentType::meeting ||
            !row.lastMessageContent)
            continue;
        const std::optional<QJsonObject> card = render::parseObject(*row.lastMessageContent);
        if (!card || render::textForm(card->value(QLatin1String("meetingId"))) != meetingId)
            continue;
        Q_EMIT dataChanged(index(i), index(i), {Qt::DisplayRole, Qt::AccessibleTextRole});
    }
}

int ConversationListModel::indexOfId(const QString& id) const {
    for (int i = 0; i < rows_.size(); ++i)
        if (rows_[i].id == id) return i;
    return -1;
}

void ConversationListModel::refresh(const QList<ChatRow>& next, bool hasMore) {
    last_ = {};
    QSet<QString> nextIds;
    nextIds.reserve(next.size());
    for (const ChatRow& r : next) nextIds.insert(r.id);

    // Rows that went, bottom up, in runs.
    for (int i = int(rows_.size()) - 1; i >= 0; --i) {
        if (nextIds.contains(rows_[i].id)) continue;
        const int last = i;
        while (i > 0 && !nextIds.contains(rows_[i - 1].id)) --i;
        beginRemoveRows({}, i, last);
        rows_.remove(i, last - i + 1);
        endRemoveRows();
        last_.removed += last - i + 1;
    }

    // The rows that stay, into their new order.
    QHash<QString, int> kept;
    kept.reserve(rows_.size());
    for (int i = 0; i < rows_.size(); ++i) kept.insert(rows_[i].id, i);
    QStringList target;
    target.reserve(rows_.size());
    QHash<QString, int> targetIndex;
    for (const ChatRow& r : next) {
        if (!kept.contains(r.id)) continue;
        targetIndex.insert(r.id, int(target.size()));
        target.append(r.id);
    }
    for (int i = 0; i < target.size();) {
        if (rows_[i].id == target[i]) {
            ++i;
            continue;
        }
        if (i + 1 < rows_.size() && rows_[i + 1].id == target[i]) {
            // This row went down: move it once rather than every row past it.
            const int to = std::min(targetIndex.value(rows_[i].id), int(rows_.size()) - 1);
            beginMoveRows({}, i, i, {}, to + 1);
            rows_.move(i, to);
            endMoveRows();
        } else {
            int j = i + 1;
            while (j < rows_.size() && rows_[j].id != target[i]) ++j;
            beginMoveRows({}, j, j, {}, i);
            rows_.move(j, i);
            endMoveRows();
        }
        ++last_.moved;
    }

    // New rows, in runs.
    for (int i = 0; i < next.size(); ++i) {
        if (i < rows_.size() && rows_[i].id == next[i].id) continue;
        int last = i;
        while (last + 1 < next.size() && !kept.contains(next[last + 1].id)) ++last;
        beginInsertRows({}, i, last);
        for (int k = i; k <= last; ++k) rows_.insert(k, next[k]);
        endInsertRows();
        last_.inserted += last - i + 1;
        i = last;
    }

    // Rows whose content changed, in runs.
    for (int i = 0; i < rows_.size(); ++i) {
        if (rows_[i] == next[i]) continue;
        int last = i;
        rows_[i] = next[i];
        while (last + 1 < rows_.size() && !(rows_[last + 1] == next[last + 1])) {
            ++last;
            rows_[last] = next[last];
        }
        Q_EMIT dataChanged(index(i), index(last));
        last_.changed += last - i + 1;
        i = last;
    }

    const int n = int(rows_.size());
    if (hasMore && !footer_) {
        beginInsertRows({}, n, n);
        footer_ = true;
        endInsertRows();
    } else if (!hasMore && footer_) {
        beginRemoveRows({}, n, n);
        footer_ = false;
        endRemoveRows();
    }
}

void ConversationListModel::setSelectedId(const QString& id) {
    if (id == selectedId_) return;
    const int before = indexOfId(selectedId_);
    selectedId_ = id;
    const int after = indexOfId(id);
    if (before >= 0) Q_EMIT dataChanged(index(before), index(before), {SelectedRole});
    if (after >= 0) Q_EMIT dataChanged(index(after), index(after), {SelectedRole});
}

int ConversationListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return int(rows_.size()) + (footer_ ? 1 : 0);
}

const ChatRow* ConversationListModel::rowAt(int i) const {
    return i >= 0 && i < rows_.size() ? &rows_[i] : nullptr;
}

Qt::ItemFlags ConversationListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    if (isFooter(index.row())) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QVariant ConversationListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (isFooter(index.row())) {
        if (role == FooterRole) return true;
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return QStringLiteral("加载中...");
        return {};
    }
    const ChatRow* row = rowAt(index.row());
    if (!row) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return accessibleRowText(*row, now_());
        case IdRole:
            return row->id;
        case FooterRole:
            return false;
        case SelectedRole:
            return !selectedId_.isEmpty() && row->id == selectedId_;
        default:
            return {};
    }
}

}  // namespace zelvora::conversations
