#include "app/root_view.h"

#include <QApplication>
#include <QJsonValue>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QWindow>

#include "app/app_theme.h"
#include "app/login_placeholder.h"
#include "ui/font_scale_settings.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "ui/toast.h"
#include "ui/tokens.h"

namespace zelvora {

namespace {
RootView::PageFactory& loginFactory() {
    static RootView::PageFactory factory = [] { return new LoginPlaceholder; };
    return factory;
}
QPointer<RootView> g_current;
}  // namespace

void RootView::setLoginPageFactory(PageFactory factory) {
    if (factory) loginFactory() = std::move(factory);
}

QWidget* RootView::createLoginPage() {
    return loginFactory()();
}

RootView* RootView::current() {
    return g_current.data();
}

RootView::RootView(NavigatorKey& key, QWidget* parent)
    : QWidget(parent), navigator_(new Navigator(this)), overlay_(nullptr) {
    setObjectName(QStringLiteral("RootView"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(navigator_);
    key.setNavigator(navigator_);

    // The design size is the window's size when the scale is set up (and
    // again whenever the font scale changes); later resizes move the factors.
    QWidget* win = window();
    const QSize size = win && win != this && win->size().isValid() ? win->size() : QSize(1200, 800);
    ScreenScale::instance().setDesignSize(size);
    ScreenScale::instance().setWindowSize(size);
    // The window's new size reaches the scale before any page lays itself out
    // again, so every size derived from it in that layout is the new one.
    if (win && win != this) win->installEventFilter(this);

    overlay_ = new OverlayHost(this);
    OverlayHost::setRoot(overlay_);

    loginPage_ = createLoginPage();
    navigator_->resetTo(loginPage_);

    appliedScale_ = FontScaleSettings::instance().value();
    connect(&FontScaleSettings::instance(), &FontScaleSettings::valueChanged, this,
            &RootView::onFontScaleChanged);
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        applyFontScale(*app, FontScaleSettings::instance().value());
    g_current = this;
}

RootView::~RootView() {
    if (OverlayHost::root() == overlay_) OverlayHost::setRoot(nullptr);
}

void RootView::showHome(QWidget* home) {
    if (!home) return;
    navigator_->resetTo(fadeRoute(home));
    loginPage_ = nullptr;
}

void RootView::showLogin() {
    loginPage_ = createLoginPage();
    navigator_->resetTo(fadeRoute(loginPage_));
}

bool RootView::isLoginShown() const {
    return loginPage_ && navigator_->depth() >= 1 && navigator_->pageAt(0) == loginPage_;
}

void RootView::onRedPacketClaimed(const QJsonObject& frame) {
    if (frame.value(QStringLiteral("type")).toString() !=
        QLatin1String("wallet_red_packet_claim_notification"))
        return;
    QWidget* context = navigator_->top();
    if (!context) return;
    const QJsonObject data = frame.value(QStringLiteral("data")).toObject();
    const QJsonValue nameValue = data.value(QStringLiteral("claimerName"));
    const QString name = nameValue.isString() || nameValue.isDouble()
                             ? nameValue.toVariant().toString()
                             : QStringLiteral("有人");
    const QJsonValue amountValue = data.value(QStringLiteral("amount"));
    QString amount;
    if (amountValue.isString())
        amount = amountValue.toString();
    else if (amountValue.isDouble())
        amount = amountValue.toVariant().toString();
    const QString suffix =
        amount.isEmpty() ? QString() : QStringLiteral("(") + amount + QStringLiteral(" 积分)");
    showToast(context, name + QStringLiteral(" 领取了你的红包") + suffix, ui::AppToastType::info);
}

void RootView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    ScreenScale::instance().setWindowSize(window()->size());
    if (overlay_) overlay_->setGeometry(rect());
}

void RootView::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The platform window hears of a resize before any widget is laid out
    // for it (the top-level widget's own resize event comes after that).
    if (QWindow* handle = window()->windowHandle(); handle && handle != watchedWindow_) {
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = handle;
        handle->installEventFilter(this);
    }
}

bool RootView::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == window() || watched == watchedWindow_) && event->type() == QEvent::Resize)
        ScreenScale::instance().setWindowSize(static_cast<QResizeEvent*>(event)->size());
    return QWidget::eventFilter(watched, event);
}

void RootView::onFontScaleChanged(double scale) {
    const double previous = appliedScale_;
    appliedScale_ = scale;
    ScreenScale::instance().setDesignSize(window()->size());
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        applyFontScale(*app, scale);
    // Text whose size was set from the text styles carries the old scale:
    // rescale it from its size at scale 1, kept on the widget.
    static const char* kBaseSize = "_zelvora_base_pixel_size";
    for (QWidget* w : window()->findChildren<QWidget*>()) {
        QFont f = w->font();
        if (!(f.resolveMask() & QFont::SizeResolved) || f.pixelSize() <= 0) continue;
        const QVariant stored = w->property(kBaseSize);
        const double base = stored.isValid() ? stored.toDouble() : f.pixelSize() / previous;
        w->setProperty(kBaseSize, base);
        f.setPixelSize(std::max(1, qRound(base * scale)));
        w->setFont(f);
    }
}

}  // namespace zelvora
