#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QPointer>
#include <QWidget>

#include "contacts/contact_entries.h"

class QLineEdit;
class QTimer;

namespace zelvora::sync {
class SyncService;
}
namespace zelvora::ui {
class GlyphButton;
}

namespace zelvora::contacts {

class ContactListModel;
class ContactListView;
class IndexBar;
class LetterPopup;

// The contacts tab ("通讯录"): the friends by the initial of their pinyin
// name with a letter index and a search over names, user names and pinyin,
// the entry rows "新的朋友" (with the pending request count), "群聊" and
// "频道", and the add-friend button. It shows the stored friends at once,
// then the server's list, and reloads on the friend events, contact changes
// and the first conversation list after each authentication.
class ContactsTab : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSearchDebounceMs = 300;
    static constexpr int kLetterClearMs = 500;

    explicit ContactsTab(sync::SyncService& sync, QWidget* parent = nullptr);
    ~ContactsTab() override;

    // The two-step load: stored friends, then the server's list.
    QCoro::Task<void> loadFriends();
    QCoro::Task<void> loadPendingRequestCount();
    // Builds the sections from friend records and shows them.
    void groupFriendsByInitial(const QJsonArray& records);
    // Scrolls to the section of `key` ("#" included) by the counts' estimate.
    void jumpToLetter(const QString& key);

    // --- what the tab shows (tests, accessibility) --------------------------------------
    [[nodiscard]] ContactListModel& listModel() const { return *model_; }
    [[nodiscard]] ContactListView* listView() const { return list_; }
    [[nodiscard]] IndexBar* indexBar() const { return indexBar_; }
    [[nodiscard]] LetterPopup* letterPopup() const { return popup_; }
    [[nodiscard]] QLineEdit* searchField() const { return search_; }
    [[nodiscard]] QWidget* addButton() const;
    [[nodiscard]] bool isLoading() const;
    [[nodiscard]] qint64 pendingCount() const;
    [[nodiscard]] QString query() const { return query_; }
    [[nodiscard]] bool searching() const { return searching_; }
    [[nodiscard]] QString currentLetter() const { return currentLetter_; }
    [[nodiscard]] QString selectedId() const;
    [[nodiscard]] const ContactSections& sections() const;

    // --- row actions ---------------------------------------------------------------------
    void openEntryRow(int entryRow);
    void openContactHome(const QJsonObject& entry);
    void openSearchResult(const QJsonObject& entry);
    QCoro::Task<void> showContactActionSheet(QJsonObject entry);
    void openChatWith(const QJsonObject& entry);
    void openAddFriend();

Q_SIGNALS:
    // The sections shown have just been replaced.
    void friendsGrouped();
    void pendingCountChanged(qint64 count);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void onSearchTextChanged(const QString& text);
    void applyQuery();
    void onRowActivated(int row);
    void onRowMenu(int row);
    void onKeyDragged(const QString& key);
    void setCurrentLetter(const QString& key);
    void placeOverlays();
    void updateIndexBar();
    // Pushes `page` on the nearest navigator and waits until it is closed.
    QCoro::Task<void> pushAndWait(QWidget* page);

    QPointer<sync::SyncService> sync_;
    ContactListModel* model_ = nullptr;
    ContactListView* list_ = nullptr;
    IndexBar* indexBar_ = nullptr;
    LetterPopup* popup_ = nullptr;
    QLineEdit* search_ = nullptr;
    ui::GlyphButton* add_ = nullptr;
    QWidget* body_ = nullptr;
    QTimer* debounce_ = nullptr;
    QTimer* letterClear_ = nullptr;
    QString query_;
    bool searching_ = false;
    QString currentLetter_;
};

}  // namespace zelvora::contacts
