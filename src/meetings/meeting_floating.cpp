/*
 * Moves a meeting between its full page on the root navigator and a small window in that
 * navigator's overlay. Installed callbacks can take over opening and minimising, while the
 * built-in paths need the navigator key and do nothing without it. pageOpen_ and page_ track the
 * page, window_ the floating window.
 */
#include "meetings/meeting_floating.h"

#include "meetings/meeting_floating_window.h"
#include "meetings/meeting_page.h"
#include "meetings/meeting_session.h"
#include "meetings/meeting_state.h"
#include "meetings/meeting_trtc.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"

namespace zelvora {

using meetings::MeetingState;

MeetingFloating& MeetingFloating::instance() {
    static MeetingFloating* floating = new MeetingFloating;
    return *floating;
}

void MeetingFloating::minimize() {
    Q_EMIT minimizeRequested();
    if (minimizer_) {
        minimizer_();
        return;
    }
    closePage();
    showFloatingWindow();
}

void MeetingFloating::hide() {
    Q_EMIT hideRequested();
    // The hider runs in addition to the removal below, unlike the opener and minimizer, which
    // replace the built-in path.
    if (hider_) hider_();
    if (!window_) return;
    QWidget* window = window_;
    window_ = nullptr;
    if (auto* host = qobject_cast<OverlayHost*>(window->parentWidget()))
        host->remove(window);
    else
        window->deleteLater();
}

void MeetingFloating::open() {
    Q_EMIT openRequested();
    if (opener_) {
        opener_();
        return;
    }
    if (MeetingState::instance().minimized())
        restore();
    else
        openPage();
}

void MeetingFloating::restore() {
    MeetingState::instance().setMinimized(false);
    hide();
    openPage();
}

void MeetingFloating::close() {
    if (!MeetingState::instance().currentMeeting()) return;
    hide();
    meetings::MeetingSession::instance().leaveSequence();
}

void MeetingFloating::openPage() {
    if (pageOpen_ || !key_ || !key_->navigator()) return;
    pageOpen_ = true;
    auto* page = new meetings::MeetingPage;
    page_ = page;
    connect(page, &QObject::destroyed, this, [this, page] {
        // After closePage() a new page may open before the old one is destroyed; page_ then points
        // to the new page and the late signal must not reset it. A page destroyed while current
        // has already cleared the QPointer, hence the null test.
        if (page_ == page || page_.isNull()) {
            pageOpen_ = false;
            page_ = nullptr;
        }
    });
    key_->navigator()->push(slideRoute(page));
}

void MeetingFloating::closePage() {
    if (!pageOpen_ || !key_ || !key_->navigator()) return;
    if (page_) key_->navigator()->remove(page_);
    pageOpen_ = false;
    page_ = nullptr;
}

void MeetingFloating::showFloatingWindow() {
    // Removing an earlier window first keeps at most one on screen.
    hide();
    if (!key_ || !key_->navigator()) return;
    OverlayHost* host = OverlayHost::of(key_->navigator());
    if (!host) return;
    auto* window = new meetings::MeetingFloatingWindow(MeetingState::instance(),
                                                       meetings::MeetingTRTC::instance());
    connect(window, &QAbstractButton::clicked, this, &MeetingFloating::restore);
    connect(window, &meetings::MeetingFloatingWindow::hangUpRequested, this,
            &MeetingFloating::close);
    window_ = window;
    host->insert(window);
    // The window was built without a parent, so its constructor installed no filter and had no
    // host to measure. Both are made up for here, once the host holds it.
    host->installEventFilter(window);
    window->place();
    window->show();
}

}  // namespace zelvora
