#pragma once

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSharedPointer>
#include <QWidget>
#include <optional>

class QAbstractButton;
class QLabel;

namespace zelvora {
namespace sync {
class SyncService;
}
namespace messaging {
class ChatConversation;
}
}  // namespace zelvora

namespace zelvora::groups {

class AnnouncementListView;

// Whether I may publish and delete announcements: my cached member entry's
// role when the group map lists me under "_cached_members", else the owner id
// or "adminIds". False without a user id.
[[nodiscard]] bool announcementsEditable(const QVariantMap& group,
                                         const std::optional<QString>& myId);

// "群公告": the group's announcements in the server's order; the owner and
// admins publish and delete them. The list changes only with the server's
// events; the new text is written back into the group map it was given.
class GroupAnnouncementsPage : public QWidget {
    Q_OBJECT
public:
    GroupAnnouncementsPage(sync::SyncService& sync,
                           QSharedPointer<messaging::ChatConversation> group,
                           QWidget* parent = nullptr);

    [[nodiscard]] const QList<QJsonObject>& announcements() const { return announcements_; }
    [[nodiscard]] bool canEdit() const { return canEdit_; }
    [[nodiscard]] QAbstractButton* addButton() const { return add_; }
    [[nodiscard]] QAbstractButton* backButton() const { return back_; }
    [[nodiscard]] QLabel* emptyLabel() const { return empty_; }
    // The painted list of cards; its model holds one row per announcement.
    [[nodiscard]] AnnouncementListView* listView() const { return listView_; }

    void publish();
    void sendAnnouncement(const QString& input);
    void confirmDelete(const QString& announcementId);
    void onGroupEvent(const QJsonObject& frame);

private:
    void rebuildList();
    void deleteRow(int row);

    QPointer<sync::SyncService> sync_;
    QSharedPointer<messaging::ChatConversation> group_;
    QList<QJsonObject> announcements_;
    bool canEdit_ = false;
    QAbstractButton* back_ = nullptr;
    QAbstractButton* add_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* emptyBox_ = nullptr;
    AnnouncementListView* listView_ = nullptr;
};

}  // namespace zelvora::groups
