#pragma once

#include <QJsonObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <functional>

namespace zelvora {

class Navigator;
class NavigatorKey;
class OverlayHost;

// The root of the window: the root navigator (its first page is the login
// page, replaced by the home layout after a login) and the root overlay for
// toast, banner and popovers. It keeps the UI scale and font scale applied.
class RootView : public QWidget {
    Q_OBJECT
public:
    using PageFactory = std::function<QWidget*()>;

    // The login page every process starts on (a placeholder by default).
    static void setLoginPageFactory(PageFactory factory);
    static QWidget* createLoginPage();

    explicit RootView(NavigatorKey& key, QWidget* parent = nullptr);
    ~RootView() override;

    // The mounted root view, or nullptr.
    static RootView* current();

    Navigator* navigator() const { return navigator_; }
    OverlayHost* overlay() const { return overlay_; }

    // Replaces every route with `home` as the only page (after a login),
    // fading it in.
    void showHome(QWidget* home);
    // Replaces every route with a fresh login page (logout, forced logout),
    // fading it in.
    void showLogin();
    bool isLoginShown() const;

    // A claim of one of the user's red packets: shows the claim toast.
    void onRedPacketClaimed(const QJsonObject& frame);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onFontScaleChanged(double scale);

    Navigator* navigator_;
    OverlayHost* overlay_;
    QPointer<QWidget> loginPage_;
    QPointer<QWindow> watchedWindow_;
    double appliedScale_ = 1.0;
};

}  // namespace zelvora
