#pragma once

#include <QAbstractListModel>
#include <QFont>
#include <QHash>
#include <QStyledItemDelegate>

namespace zelvora::meetings {

class MeetingChatService;
struct MeetingChatMessage;

// "HH:mm" of a message's local time; empty for 0.
[[nodiscard]] QString meetingChatTimeText(qint64 timestampMs);

// The chat service's messages as rows, oldest first. A reader walks them by
// their accessible text: who said what, and when.
class MeetingChatModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        SenderNameRole = Qt::UserRole + 1,
        IsMineRole,
        TimeTextRole,
    };
    MeetingChatModel(MeetingChatService& service, QString myUserId, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] const QString& myUserId() const { return myUserId_; }

private:
    MeetingChatService& service_;
    QString myUserId_;
    int count_ = 0;
};

// Paints one message: the user's own on the right in a blue bubble, others on
// the left under their name in a dark one, the time below; the bubble column
// takes at most three quarters of the row. Texts are drawn as plain text.
// Row heights are kept per row for the width they were measured at.
class MeetingChatDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit MeetingChatDelegate(QAbstractItemModel* model, QObject* parent = nullptr);

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const override;

    static constexpr double kBubbleShare = 0.75;

private:
    struct Geometry;
    [[nodiscard]] Geometry geometryOf(const QModelIndex& index, int rowWidth) const;

    QFont nameFont_;
    QFont textFont_;
    QFont timeFont_;
    mutable int cachedWidth_ = -1;
    mutable QHash<int, int> heights_;
};

}  // namespace zelvora::meetings
