#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "sync/logout_reason.h"

class QWidget;

namespace zelvora {
class Session;
struct SessionServices;
}  // namespace zelvora

namespace zelvora::app {

// The controller behind the home screen: the three badge counts (unread
// chats of conversations that are not muted, pending friend requests, unread
// moments), the user's avatar, the narrow form's selected tab, the reaction
// to a forced logout or forced update, the moments poll every 120 s and the
// one version check. It lives as long as the home shell that owns it; its
// subscriptions, timer and pending work end with it.
class HomeShellState : public QObject {
    Q_OBJECT
public:
    static constexpr int kMomentsPollMs = 120'000;

    // `view` is the home shell: the context of its toasts, dialogs and the
    // navigation back to the login page.
    HomeShellState(Session& session, SessionServices& services, QWidget* view);
    ~HomeShellState() override;

    // The start steps, in order: forced logouts, store changes, friend
    // events, contact changes and the first sync are followed; the avatar is
    // taken; the chats and moments badges load (the contacts badge waits for
    // the first sync, friend event or contact change); the moments poll
    // starts; the version check runs.
    void start();

    int narrowSelectedTab() const { return narrowTab_; }
    // Set on every tap of the narrow tab bar, also of the selected tab.
    void setNarrowSelectedTab(int index);
    qint64 chatsCount() const { return chats_; }
    qint64 contactsCount() const { return contacts_; }
    qint64 discoverCount() const { return discover_; }
    QString avatarUrl() const { return avatarUrl_; }
    // The signed-in user's display name (else user name).
    QString accountName() const { return accountName_; }
    const QTimer& momentsTimer() const { return momentsTimer_; }

    QCoro::Task<void> loadChatsBadge();
    QCoro::Task<void> loadFriendRequestBadge();
    QCoro::Task<void> refreshMomentsBadge();
    QCoro::Task<void> runStartupVersionCheck();
    void onForceLogout(const sync::LogoutReason& reason);
    void onCurrentUserChanged();
    // Alive and still a page (or inside one) of its navigator.
    [[nodiscard]] bool isMounted() const;

Q_SIGNALS:
    void countsChanged();
    void avatarUrlChanged(const QString& url);
    void accountNameChanged(const QString& name);
    void narrowSelectedTabChanged(int index);

private:
    // Store changes come in bursts: one count query runs at a time, and one
    // more follows when changes arrived meanwhile.
    void requestChatsBadge();

    QPointer<Session> session_;
    SessionServices& services_;
    QPointer<QWidget> view_;
    int narrowTab_ = 0;
    qint64 chats_ = 0;
    qint64 contacts_ = 0;
    qint64 discover_ = 0;
    QString avatarUrl_;
    QString accountName_;
    QTimer momentsTimer_;
    bool chatsLoading_ = false;
    bool chatsDirty_ = false;
};

}  // namespace zelvora::app
