#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <functional>

#include "conversations/conversation_row.h"

namespace zelvora::conversations {

// The rows the chat list view shows: a copy of the model's rows taken at
// each coalesced rebuild, plus one load-more item while the server may have
// more. A refresh tells the view only what changed (moves, inserts,
// removals, changed rows), never a reset for one changed row.
class ConversationListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        FooterRole,
        SelectedRole,
    };

    explicit ConversationListModel(QObject* parent = nullptr);

    void refresh(const QList<ChatRow>& rows, bool hasMore);

    // The conversation drawn as the one open in the detail pane.
    void setSelectedId(const QString& id);
    QString selectedId() const { return selectedId_; }

    // The rows whose last message is a card of this meeting tell the view
    // they changed (Qt::DisplayRole), so their "[会议中]" turns ended; the
    // records themselves stay as they are.
    void showMeetingEnded(const QString& meetingId);

    // "Now" for the time labels the reader hears.
    void setNowSource(std::function<qint64()> now) { now_ = std::move(now); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // nullptr for the load-more item and outside the rows.
    const ChatRow* rowAt(int index) const;
    bool isFooter(int index) const { return footer_ && index == rows_.size(); }
    bool hasFooter() const { return footer_; }
    int conversationCount() const { return int(rows_.size()); }
    int indexOfId(const QString& id) const;

    // What the last refresh told the view, for tests and benchmarks.
    struct Changes {
        int removed = 0, moved = 0, inserted = 0, changed = 0;
    };
    Changes lastChanges() const { return last_; }

private:
    QList<ChatRow> rows_;
    bool footer_ = false;
    QString selectedId_;
    std::function<qint64()> now_;
    Changes last_;
};

}  // namespace zelvora::conversations
