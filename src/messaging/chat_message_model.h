#pragma once

#include <QAbstractListModel>
#include <QHash>

#include "messaging/message_list.h"

namespace zelvora::messaging {

// The records of the open conversation as a list model, newest first (row 0
// is the newest; the chat's list draws it at the bottom). Every change of
// the list arrives as rows inserted, removed, moved or changed: the model is
// never reset, so a view keeps its scroll position and its bubbles.
// A key a record does not carry reads as an invalid QVariant.
class ChatMessageModel : public QAbstractListModel, public MessageListObserver {
    Q_OBJECT
public:
    enum Role {
        // The whole record (store::Message).
        RecordRole = Qt::UserRole + 1,
        IdRole,
        ClientMessageIdRole,
        TextRole,
        ContentTypeRole,
        SenderIdRole,
        IsMeRole,
        SeqIdRole,
        IsPendingRole,
        IsRecalledRole,
        TimeRole,
        CreatedAtRole,
        SenderNameRole,
        SenderAvatarRole,
        SenderRoleRole,
        MentionsRole,
        ReplyToRole,
        SendFailedRole,
        FailedAtMaxSeqIdRole,
        UploadProgressRole,
    };
    Q_ENUM(Role)

    // Observes `list` from here on; the list must outlive the model.
    explicit ChatMessageModel(MessageList& list, QObject* parent = nullptr);
    ~ChatMessageModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] const MessageList& list() const { return list_; }

    // MessageListObserver
    void beginInsert(int first, int last) override;
    void endInsert() override;
    void beginRemove(int first, int last) override;
    void endRemove() override;
    void beginMove(int from, int to) override;
    void endMove() override;
    void changed(int row) override;

private:
    MessageList& list_;
};

}  // namespace zelvora::messaging
