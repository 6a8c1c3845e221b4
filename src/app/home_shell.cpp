#include "app/home_shell.h"

#include <QApplication>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "account/login_page.h"
#include "account/logout_service.h"
#include "account/multi_instance_service.h"
#include "account/session.h"
#include "account/session_manager.h"
#include "account/session_services.h"
#include "app/home_layout.h"
#include "app/home_shell_state.h"
#include "app/home_tab_bar.h"
#include "app/home_tab_pages.h"
#include "app/nav_rail.h"
#include "app/split_pane.h"
#include "ui/navigator.h"
#include "ui/pane_focus.h"
#include "ui/presentation.h"
#include "ui/tokens.h"
#include "ui/widgets/titled_placeholder.h"

namespace zelvora::app {
namespace {

// The bar's shadows, over the pages and under the bar; it never takes input.
class TabBarShadow : public QWidget {
public:
    explicit TabBarShadow(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
    }
    QRect bar;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        HomeTabBar::paintShadows(p, QRectF(bar));
    }
};

}  // namespace

// --- NarrowHome --------------------------------------------------------------------------

NarrowHome::NarrowHome(const std::function<QWidget*(int)>& makeTabPage, QWidget* parent)
    : QWidget(parent),
      pages_(new QStackedWidget(this)),
      shadow_(new TabBarShadow(this)),
      bar_(new HomeTabBar(this)) {
    setObjectName(QStringLiteral("NarrowHome"));
    for (int i = 0; i < kHomeTabCount; ++i) pages_->addWidget(makeTabPage(i));
    connect(bar_, &HomeTabBar::tapped, this, &NarrowHome::tapped);
}

double NarrowHome::bottomGap(double safeInset) {
    return safeInset > 0 ? safeInset : scaledHeight(22);
}

void NarrowHome::setSelectedIndex(int index) {
    const int shown = index >= 0 && index < kHomeTabCount ? index : 0;
    // The same index again shows the same, living page.
    pages_->setCurrentIndex(shown);
    bar_->setSelectedIndex(index);
}

void NarrowHome::setCounts(qint64 chats, qint64 contacts, qint64 discover) {
    bar_->setCounts(chats, contacts, discover);
}

void NarrowHome::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), paletteOf(this).background());
}

void NarrowHome::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    pages_->setGeometry(rect());
    const QSize s = bar_->sizeHint();
    const QRect bar(qRound((width() - s.width()) / 2.0),
                    qRound(height() - bottomGap() - s.height()), s.width(), s.height());
    bar_->setGeometry(bar);
    shadow_->setGeometry(rect());
    static_cast<TabBarShadow*>(shadow_)->bar = bar;
    shadow_->raise();
    bar_->raise();
}

// --- HomeShell -------------------------------------------------------------------------------

HomeShell::HomeShell(SessionServices& services, QWidget* parent)
    : QWidget(parent), services_(services), session_(services.sessions.current()) {
    setObjectName(QStringLiteral("HomeShell"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    if (!session_) {
        // Nothing to show without a session; the login page follows.
        box->addWidget(new ui::TitledPlaceholder(QString(), this));
        return;
    }
    state_ = new HomeShellState(*session_, services_, this);
    connect(state_, &HomeShellState::countsChanged, this, &HomeShell::pushCounts);
    connect(state_, &HomeShellState::avatarUrlChanged, this, [this](const QString& url) {
        if (wide_) wide_->setAvatarUrl(url);
    });
    connect(state_, &HomeShellState::accountNameChanged, this, [this](const QString& name) {
        if (wide_) wide_->setAccountName(name);
    });
    connect(state_, &HomeShellState::narrowSelectedTabChanged, this, [this](int index) {
        if (narrow_) narrow_->setSelectedIndex(index);
    });
    // No tablet builder: tablet windows get the wide form.
    responsive_ = new ResponsiveLayout([this] { return buildNarrow(); }, nullptr,
                                       [this] { return buildWide(); }, this);
    box->addWidget(responsive_);
    state_->start();
}

HomeShell::~HomeShell() = default;

HomeLayout* HomeShell::wideForm() const {
    return wide_ && responsive_ && responsive_->current() == wide_ ? wide_.data() : nullptr;
}

NarrowHome* HomeShell::narrowForm() const {
    return narrow_ && responsive_ && responsive_->current() == narrow_ ? narrow_.data() : nullptr;
}

QWidget* HomeShell::makeTabPage(int index) {
    if (!session_) return new QWidget;
    return createTabPage(index, HomeContext{*session_, services_});
}

QWidget* HomeShell::buildWide() {
    HomeLayout::Actions actions;
    actions.makeTabPage = [this](int index) { return makeTabPage(index); };
    actions.newInstance = [] { MultiInstanceService::launchNewInstance(); };
    actions.switchAccount = [this] { logout(); };
    actions.logout = [this] { logout(); };
    auto* layout = new HomeLayout(std::move(actions));
    layout->setCounts(state_->chatsCount(), state_->contactsCount(), state_->discoverCount());
    layout->setAvatarUrl(state_->avatarUrl());
    layout->setAccountName(state_->accountName());
    wide_ = layout;
    return layout;
}

QWidget* HomeShell::buildNarrow() {
    auto* narrow = new NarrowHome([this](int index) { return makeTabPage(index); });
    narrow->setSelectedIndex(state_->narrowSelectedTab());
    narrow->setCounts(state_->chatsCount(), state_->contactsCount(), state_->discoverCount());
    connect(narrow, &NarrowHome::tapped, state_, &HomeShellState::setNarrowSelectedTab);
    narrow_ = narrow;
    return narrow;
}

void HomeShell::pushCounts() {
    if (wide_)
        wide_->setCounts(state_->chatsCount(), state_->contactsCount(), state_->discoverCount());
    if (narrow_)
        narrow_->setCounts(state_->chatsCount(), state_->contactsCount(), state_->discoverCount());
}

void HomeShell::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (focusPlaced_ || !session_) return;
    focusPlaced_ = true;
    // Once the form for this window's width is built and shown.
    QTimer::singleShot(0, this, &HomeShell::focusFirstList);
}

void HomeShell::focusFirstList() {
    // Not over a control the user went to meanwhile.
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus->window() == window() && isAncestorOf(focus)) return;
    QWidget* pane = nullptr;
    if (HomeLayout* wide = wideForm())
        pane = wide->splitPane() ? wide->splitPane()->listPane() : nullptr;
    else if (NarrowHome* narrow = narrowForm())
        pane = narrow->pages()->currentWidget();
    if (!pane) return;
    ui::focusPane(pane, Qt::OtherFocusReason);
    // A list still loading (its placeholder shows) takes the keyboard once
    // it shows, unless the user moved it meanwhile.
    QWidget* list = ui::paneFocusTarget(pane);
    if (list && !list->isVisible()) {
        pendingFocus_ = list;
        stopgapFocus_ = QApplication::focusWidget();
        list->installEventFilter(this);
    }
}

bool HomeShell::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pendingFocus_ && event->type() == QEvent::Show) {
        QWidget* list = pendingFocus_;
        list->removeEventFilter(this);
        pendingFocus_ = nullptr;
        QWidget* focus = QApplication::focusWidget();
        if (!focus || focus == stopgapFocus_) list->setFocus(Qt::OtherFocusReason);
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<void> HomeShell::logout() {
    if (loggingOut_) co_return;
    loggingOut_ = true;
    QPointer<HomeShell> self(this);
    SessionServices& services = services_;
    LogoutService service(services);
    co_await service.logout();
    if (!self) co_return;
    Navigator* nav = Navigator::of(self);
    if (!nav) nav = navigatorKey().navigator();
    if (nav) nav->pushAndRemoveAll(fadeSwapRoute(new LoginPage(services)));
}

}  // namespace zelvora::app
