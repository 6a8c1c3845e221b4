/*
 * Shows who is signed in and follows the socket's state, then brings the user back to the login
 * page when the session ends. There are two ways out: the switch button, which awaits a logout,
 * and the session manager's forcedLogout signal. Both set leaving_ first, so whichever comes first
 * wins, and both finish in leaveForLogin(), which swaps the page from the event loop.
 */
#include "account/home_placeholder_page.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "account/force_update_dialog.h"
#include "account/login_page.h"
#include "account/logout_service.h"
#include "account/multi_instance_service.h"
#include "account/session.h"
#include "account/session_manager.h"
#include "net/websocket_service.h"
#include "platform/preferences.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/toast.h"
#include "ui/tokens.h"

namespace zelvora {

HomePlaceholderPage::HomePlaceholderPage(SessionServices& services, QWidget* parent)
    : QWidget(parent),
      s_(services),
      name_(new QLabel(this)),
      status_(new QLabel(this)),
      newInstance_(new QPushButton(QStringLiteral("新实例"), this)),
      switch_(new QPushButton(QStringLiteral("切换账号"), this)) {
    setObjectName(QStringLiteral("HomePage"));
    setAutoFillBackground(true);
    auto* col = new QVBoxLayout(this);
    col->addStretch();
    const QString display = s_.prefs.value(QStringLiteral("displayName")).toString();
    // The user name stands in when no display name is stored, for instance after a sign-in whose
    // answer carried none.
    name_->setText(display.isEmpty() ? s_.prefs.value(QStringLiteral("username")).toString()
                                     : display);
    // A name containing markup is shown literally, not rendered.
    name_->setTextFormat(Qt::PlainText);
    name_->setFont(textStyle48Semibold().font());
    name_->setAlignment(Qt::AlignCenter);
    status_->setAlignment(Qt::AlignCenter);
    status_->setFont(textStyle30().font());
    col->addWidget(name_);
    col->addWidget(status_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(newInstance_);
    buttons->addWidget(switch_);
    buttons->addStretch();
    col->addSpacing(24);
    col->addLayout(buttons);
    col->addStretch();
    // Without a current session there is no socket to follow, and the label keeps the disconnected
    // text set by showStatus() below.
    if (Session* session = s_.sessions.current())
        connect(&session->socket(), &WebSocketService::statusChanged, this,
                &HomePlaceholderPage::showStatus);
    connect(newInstance_, &QPushButton::clicked, this,
            [] { MultiInstanceService::launchNewInstance(); });
    connect(switch_, &QPushButton::clicked, this, [this] { switchAccount(); });
    // The session was ended elsewhere (kicked, expired, update required).
    connect(&s_.sessions, &SessionManager::forcedLogout, this,
            [this](const sync::LogoutReason& reason) {
                // Copied out of the reason because the callback given to leaveForLogin() runs
                // later, when the signal's argument may be gone.
                const bool update = reason.kind == sync::LogoutReason::Kind::forceUpdate;
                const QString url = reason.url;
                const QString text = reason.text;
                // An account switch under way leaves by itself.
                if (leaving_) return;
                leaving_ = true;
                if (!update) showToast(this, text, ui::AppToastType::warning);
                // The update dialog gets the navigator as its parent, not this page, which the
                // reset takes off the stack; it opens only after the login page is in place.
                leaveForLogin([update, url, text](Navigator* n) {
                    if (update) showDialog(new ForceUpdateDialog(text, url, n));
                });
            });
    showStatus();
}

// Reads the state afresh from the current session instead of taking it from the signal, so the
// constructor can call it too. No session counts as disconnected.
void HomePlaceholderPage::showStatus() {
    QString text;
    Session* session = s_.sessions.current();
    switch (session ? session->socket().status() : WsStatus::disconnected) {
        case WsStatus::connected:
            text = QStringLiteral("已连接");
            break;
        case WsStatus::connecting:
            text = QStringLiteral("连接中...");
            break;
        case WsStatus::disconnected:
            text = QStringLiteral("连接已断开");
            break;
    }
    status_->setText(text);
}

QCoro::Task<void> HomePlaceholderPage::switchAccount() {
    if (leaving_) co_return;
    // Set before the logout is awaited, so a forcedLogout that arrives meanwhile returns early and
    // shows no warning for a logout the user asked for.
    leaving_ = true;
    QPointer<HomePlaceholderPage> self(this);
    switch_->setEnabled(false);
    LogoutService logoutService(s_);
    co_await logoutService.logout();
    // The page may have been destroyed during the logout. The empty function means nothing follows
    // the login page.
    if (self) leaveForLogin({});
}

void HomePlaceholderPage::leaveForLogin(std::function<void(Navigator*)> then) {
    Navigator* nav = Navigator::of(this);
    if (!nav) return;
    QPointer<Navigator> n(nav);
    QPointer<HomePlaceholderPage> self(this);
    SessionServices& s = s_;
    // Queued: this page goes with the stack. Only while it is still the page
    // shown, so the login page comes once, however the session ended.
    QTimer::singleShot(0, nav, [n, self, &s, then = std::move(then)] {
        // If two calls were queued, the first puts a login page on top and the second stops here.
        if (!n || !self || n->top() != self) return;
        n->resetTo(fadeRoute(new LoginPage(s)));
        if (then) then(n);
    });
}

}  // namespace zelvora
