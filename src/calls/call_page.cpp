/*
 * Shows the call screen as a view of CallService. A change of the state or the end text throws the
 * content layer away and builds one for the current state, while the elapsed time and the
 * microphone, speaker and camera toggles update existing widgets through signals. The video areas
 * live outside the content layer, the remote one below it and the local preview above, so they can
 * last across rebuilds. Buttons call CallService or its CallTRTC, and the signals that follow
 * bring the page up to date.
 */
#include "calls/call_page.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "calls/call_service.h"
#include "calls/call_trtc.h"
#include "calls/call_widgets.h"
#include "calls/device_picker.h"
#include "platform/log.h"
#include "platform/rtc/rtc_video_view.h"
#include "ui/presentation.h"
#include "ui/tokens.h"

namespace zelvora::calls {
namespace {
const QString kCallPageTag = QStringLiteral("[CallPage]");
// The same colour as the end of the gradient and as the cover over the remote video, so the page
// does not change shade when the cover goes on or off.
const QColor kCallPageBackground(0x0F, 0x11, 0x1A);

QLabel* callLabel(const QString& text, double size, int weight, const QColor& colour,
                  QWidget* parent = nullptr) {
    auto* l = new QLabel(text, parent);
    // Names and the server's texts are shown as they are, never as markup.
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    // Sizes are kept to at least 9 pixels: a scaled size of 7.4 rounds to 7 and is raised to 9.
    f.setPixelSize(qMax(9, qRound(scaledFont(size))));
    f.setWeight(QFont::Weight(weight));
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

QString callStateLine(CallState state, int callType) {
    switch (state) {
        case CallState::outgoing:
            return QStringLiteral("正在呼叫...");
        case CallState::incoming:
            return callType == 1 ? QStringLiteral("邀请你视频通话")
                                 : QStringLiteral("邀请你语音通话");
        case CallState::accepting:
            return QStringLiteral("接听中...");
        case CallState::connecting:
            return QStringLiteral("连接中...");
        // Idle, active and ended have no line: an active call shows its time here instead, and an
        // ended one its end text.
        default:
            return {};
    }
}

// A pill behind a text (the elapsed time over video, the end text).
class CallPill : public QLabel {
public:
    explicit CallPill(const QString& text, QWidget* parent = nullptr) : QLabel(text, parent) {
        setTextFormat(Qt::PlainText);
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 90));
        // A radius of half the height makes the ends round: a pill 28 pixels high gets corners of
        // 14.
        p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        // Ended before the base class paints, since two painters must not be active on one widget.
        // The text then lands on top of the pill.
        p.end();
        QLabel::paintEvent(e);
    }
};

// The local preview: a tap switches the camera.
class CallPreviewWindow : public QWidget {
public:
    explicit CallPreviewWindow(CallTRTC& trtc, QWidget* parent) : QWidget(parent), trtc_(trtc) {
        setCursor(Qt::PointingHandCursor);
        // A plain QWidget subclass does not draw its style sheet background without this
        // attribute.
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("background:#111; border-radius:10px;"));
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        // The release has to fall inside the window, so a press can be called off by dragging away
        // from it.
        if (rect().contains(e->position().toPoint())) trtc_.switchCamera();
    }

private:
    CallTRTC& trtc_;
};
}  // namespace

Route buildSlideUpRoute(QWidget* page) {
    return slideUpRoute(page);
}

CallPage::CallPage(CallService& service, QWidget* parent) : QWidget(parent), service_(service) {
    setObjectName(QStringLiteral("CallPage"));
    // Promises Qt that paintEvent covers every pixel, so Qt does not clear the area first. The
    // fill there must go on covering the whole rect.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&service_, &CallService::stateChanged, this, &CallPage::rebuild);
    // The end text is copied into a label when the view is built, so a text that arrives after the
    // state change needs a rebuild of its own.
    connect(&service_, &CallService::endTextChanged, this, &CallPage::rebuild);
    CallTRTC& trtc = service_.trtc();
    // What the peer does with the video changes only the cover, and the camera only the preview;
    // neither needs the whole page rebuilt.
    connect(&trtc, &CallTRTC::remoteUserIdChanged, this, &CallPage::refreshRemoteOverlay);
    connect(&trtc, &CallTRTC::remoteVideoAvailableChanged, this, &CallPage::refreshRemoteOverlay);
    connect(&trtc, &CallTRTC::cameraOnChanged, this, &CallPage::refreshLocalPreview);
    // The signals tell only of later changes, so the first content is built here.
    rebuild();
}

CallPage::~CallPage() = default;

// True for a video call from connecting on until it ends. The remote area and the flat background
// both follow this, so they switch together.
bool CallPage::videoInRoom() const {
    const CallState s = service_.state();
    return service_.callType() == 1 && (s == CallState::connecting || s == CallState::active);
}

rtc::RtcVideoView* CallPage::remoteVideoView() const {
    return remoteView_;
}

rtc::RtcVideoView* CallPage::localVideoView() const {
    return localView_;
}

// Finds a control by its label, or returns null. Visibility is asked relative to the page, so the
// search also works while the page itself is not on screen.
CallRoundButton* CallPage::button(const QString& label) const {
    for (CallRoundButton* b : findChildren<CallRoundButton*>())
        if (b->text() == label && b->isVisibleTo(const_cast<CallPage*>(this))) return b;
    return nullptr;
}

QStringList CallPage::texts() const {
    QStringList out;
    for (QLabel* l : findChildren<QLabel*>())
        if (!l->text().isEmpty() && l->isVisibleTo(const_cast<CallPage*>(this)))
            out.append(l->text());
    return out;
}

void CallPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient g(QPointF(0, 0), QPointF(width(), height()));
    g.setColorAt(0, QColor(0x1A, 0x1A, 0x2E));
    g.setColorAt(1, QColor(0x0F, 0x11, 0x1A));
    p.fillRect(rect(), videoInRoom() ? QBrush(kCallPageBackground) : QBrush(g));
}

void CallPage::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The content is not in a layout of the page, so its size has to follow by hand.
    if (content_) content_->setGeometry(rect());
    placeOverlays();
}

// Builds the content for the current state in a fixed order: drop video areas no longer wanted,
// note the focus, replace the content, restack the layers, then give the focus back. Calling it
// again in the same state gives the same page.
void CallPage::rebuild() {
    const CallState state = service_.state();
    const bool video = service_.callType() == 1;
    // The video views live across rebuilds while they are wanted.
    const bool wantsRemote = videoInRoom();
    // The local picture starts before the room is entered. An outgoing video call has it while
    // calling; an incoming one gets it only once the user accepts. The remote area waits for
    // connecting, and both are gone when the call has ended.
    const bool wantsLocal =
        video && (state == CallState::connecting || state == CallState::active ||
                  state == CallState::outgoing || state == CallState::accepting);
    if (!wantsRemote && remoteArea_) delete remoteArea_;
    if (!wantsLocal && localPreview_) delete localPreview_;
    if (remoteArea_) remoteArea_->setParent(this);
    if (localPreview_) localPreview_->setParent(this);
    // A keyboard user's focus goes with the controls it was on: it comes
    // back on the control of the same name, else on the state's main one.
    QWidget* focused = QApplication::focusWidget();
    // Only focus inside the old content is noted, so a rebuild does not pull the focus away from
    // another widget. It must be read before the content is deleted.
    const bool hadFocus = content_ && focused && content_->isAncestorOf(focused);
    const auto* focusedButton = qobject_cast<CallRoundButton*>(focused);
    const QString focusedLabel = hadFocus && focusedButton ? focusedButton->text() : QString();
    delete content_;
    content_ = new QWidget(this);
    content_->setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (state == CallState::ended) {
        column->addWidget(buildEndedView());
    } else {
        // Built only when missing, so going from connecting to active keeps the running video
        // view.
        if (wantsRemote && !remoteArea_) buildRemoteArea();
        column->addWidget(buildTopBar());
        column->addSpacing(scaledHeightPx(32));
        if (wantsRemote) {
            column->addSpacing(scaledHeightPx(8));
            column->addWidget(buildVideoStatus(), 0, Qt::AlignHCenter);
            column->addStretch(1);
        } else {
            // One part of the free height goes above the peer and two below: with 300 spare
            // pixels, 100 and 200.
            column->addStretch(1);
            column->addWidget(buildPeerBlock(), 0, Qt::AlignHCenter);
            column->addStretch(2);
        }
        // There are no controls in the idle state, and buildControls then returns null.
        if (QWidget* controls = buildControls()) column->addWidget(controls);
        column->addSpacing(scaledHeightPx(48));
        if (wantsLocal && !localPreview_) buildLocalPreview();
    }
    content_->setGeometry(rect());
    if (remoteArea_) {
        remoteArea_->setGeometry(rect());
        // The remote video goes to the bottom, and the translucent content lets it show through
        // behind the controls.
        remoteArea_->lower();
        remoteArea_->show();
    }
    // Widgets added to a page already on screen stay hidden until shown. This also has to come
    // before the focus is restored, as that looks only at visible buttons.
    content_->show();
    if (localPreview_) {
        localPreview_->show();
        // Above the content, which spans the whole page and would otherwise take the taps meant
        // for the preview.
        localPreview_->raise();
    }
    placeOverlays();
    update();
    if (hadFocus) restoreFocus(focusedLabel);
}

// Tries the old label first, then the main buttons in order. Focus on "静音" survives the step from
// connecting to active; focus on "取消" while accepting finds no such button in connecting and moves
// to "挂断".
void CallPage::restoreFocus(const QString& label) {
    for (const QString& name :
         {label, QStringLiteral("挂断"), QStringLiteral("取消"), QStringLiteral("接听")}) {
        // The label is empty when the focus was on something other than a round button; it is then
        // passed over.
        if (CallRoundButton* b = name.isEmpty() ? nullptr : button(name)) {
            b->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    // With no matching button the page takes the focus itself, so it is not lost with the deleted
    // content.
    setFocus(Qt::OtherFocusReason);
}

QWidget* CallPage::buildTopBar() {
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(scaledWidthPx(12), scaledHeightPx(4), scaledWidthPx(12),
                            scaledHeightPx(4));
    if (service_.state() != CallState::idle) {
        auto* minimize = new CallRoundButton(CallRoundButton::Kind::plain, CallGlyph::minimize,
                                             QStringLiteral("最小化"));
        minimize->setDiscColour(callWhite(0.12));
        connect(minimize, &QAbstractButton::clicked, this, [this] { service_.minimize(); });
        row->addWidget(minimize);
    }
    row->addStretch(1);
    // The height is fixed at the 36 unit measure plus both margins, so what lies below stays in
    // place whether or not the button is there.
    bar->setFixedHeight(scaledWidthPx(36) + 2 * scaledHeightPx(4));
    return bar;
}

QWidget* CallPage::buildProgressRow() {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(scaledWidthPx(8));
    h->addWidget(new CallSpinner(scaledWidthPx(14)));
    h->addWidget(callLabel(QStringLiteral("连接中..."), 14, 400, callWhite(0.7)));
    return row;
}

QWidget* CallPage::buildPeerBlock() {
    const CallState state = service_.state();
    auto* block = new QWidget;
    auto* v = new QVBoxLayout(block);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* avatar =
        new CallAvatar(service_.peerName(), service_.peerAvatar(), scaledWidthPx(108), true);
    // The halo marks the stages before the room: calling, being called and accepting. From
    // connecting on the avatar stands alone.
    if (state == CallState::incoming || state == CallState::outgoing ||
        state == CallState::accepting) {
        auto* halo = new CallAvatarHalo(avatar);
        halo->setObjectName(QStringLiteral("CallAvatarHalo"));
        v->addWidget(halo, 0, Qt::AlignHCenter);
    } else {
        v->addWidget(avatar, 0, Qt::AlignHCenter);
    }
    v->addSpacing(scaledHeightPx(24));
    v->addWidget(callLabel(service_.peerName(), 24, 600, Qt::white));
    v->addSpacing(scaledHeightPx(10));
    if (state == CallState::active) {
        QLabel* time =
            callLabel(formatCallDuration(service_.elapsedSeconds()), 15, 400, callWhite(0.7));
        time->setObjectName(QStringLiteral("call_elapsed"));
        // The label is the context of the connection, which therefore ends when a rebuild deletes
        // the label. The page as context would leave the lambda with a dangling pointer.
        connect(&service_, &CallService::elapsedSecondsChanged, time,
                [time](int s) { time->setText(formatCallDuration(s)); });
        v->addWidget(time);
    } else {
        v->addWidget(callLabel(callStateLine(state, service_.callType()), 15, 400, callWhite(0.7)));
    }
    if (state == CallState::connecting) {
        v->addSpacing(scaledHeightPx(12));
        v->addWidget(buildProgressRow(), 0, Qt::AlignHCenter);
    }
    return block;
}

QWidget* CallPage::buildVideoStatus() {
    // Used only while video is in the room, so the state is either connecting, with a spinner, or
    // active, with the running time.
    if (service_.state() == CallState::connecting) return buildProgressRow();
    auto* pill = new CallPill(formatCallDuration(service_.elapsedSeconds()));
    QFont f = pill->font();
    f.setPixelSize(qRound(scaledFont(14)));
    pill->setFont(f);
    pill->setObjectName(QStringLiteral("call_elapsed"));
    // The pill is painted over the whole widget including these margins, so they become the
    // padding around the text.
    pill->setContentsMargins(12, 4, 12, 4);
    QPalette pal = pill->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    pill->setPalette(pal);
    // Bound to the pill for the same reason as the time label in buildPeerBlock: a rebuild deletes
    // it and the connection goes too.
    connect(&service_, &CallService::elapsedSecondsChanged, pill,
            [pill](int s) { pill->setText(formatCallDuration(s)); });
    return pill;
}

// The label decides both the look and the action. It must match one of the texts below exactly; a
// label unknown here gives a microphone button that does nothing when clicked.
QWidget* CallPage::smallButton(const QString& label) {
    CallTRTC& trtc = service_.trtc();
    auto* b = new CallRoundButton(CallRoundButton::Kind::small, CallGlyph::mic, label);
    if (label == QStringLiteral("静音")) {
        b->setToggle(true);
        // Lit while the microphone is live; checked, as its name says, while muted.
        const auto follow = [b](bool muted) {
            b->setLit(!muted);
            b->setChecked(muted);
            b->setGlyph(muted ? CallGlyph::micOff : CallGlyph::mic);
        };
        // Called once for the present value and then on each change. The click only asks CallTRTC
        // to toggle; lit state and glyph come from what it reports, so they also follow changes
        // made elsewhere.
        follow(trtc.micMuted());
        connect(&trtc, &CallTRTC::micMutedChanged, b, follow);
        connect(b, &QAbstractButton::clicked, &trtc, &CallTRTC::toggleMute);
    } else if (label == QStringLiteral("扬声器")) {
        b->setToggle(true);
        const auto follow = [b](bool on) {
            b->setLit(on);
            b->setChecked(on);
            b->setGlyph(on ? CallGlyph::speaker : CallGlyph::speakerOff);
        };
        // A rebuilt button starts from the current speaker setting, so a choice made while calling
        // still shows after connecting.
        follow(trtc.speakerOn());
        connect(&trtc, &CallTRTC::speakerOnChanged, b, follow);
        connect(b, &QAbstractButton::clicked, &trtc, &CallTRTC::toggleSpeaker);
    } else if (label == QStringLiteral("摄像头")) {
        b->setToggle(true);
        const auto follow = [b](bool on) {
            b->setLit(on);
            b->setChecked(on);
            b->setGlyph(on ? CallGlyph::camera : CallGlyph::cameraOff);
        };
        follow(trtc.cameraOn());
        // The same signal also drives refreshLocalPreview, so button and preview follow one
        // source.
        connect(&trtc, &CallTRTC::cameraOnChanged, b, follow);
        connect(b, &QAbstractButton::clicked, &trtc, &CallTRTC::toggleCamera);
    } else if (label == QStringLiteral("设备")) {
        b->setGlyph(CallGlyph::devices);
        connect(b, &QAbstractButton::clicked, this,
                [this, b] { showDevicePicker(b, service_.trtc().deviceSelection(), &service_); });
    } else if (label == QStringLiteral("翻转")) {
        b->setGlyph(CallGlyph::flip);
        connect(b, &QAbstractButton::clicked, &trtc, &CallTRTC::switchCamera);
    }
    return b;
}

QWidget* CallPage::buildControls() {
    const CallState state = service_.state();
    const bool video = service_.callType() == 1;
    // Green is for accepting and red for the buttons that cancel, reject or hang up.
    const auto bigButton = [this](const QString& label, bool green) {
        auto* b = new CallRoundButton(CallRoundButton::Kind::big,
                                      green ? CallGlyph::phone : CallGlyph::hangUp, label);
        b->setDiscColour(green ? QColor(0x22, 0xC5, 0x5E) : QColor(0xEF, 0x44, 0x44));
        return b;
    };
    // The row for the stages before the room. The camera toggle is offered for video calls only.
    const auto toggleRow = [this, video] {
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(scaledWidthPx(24), 0, scaledWidthPx(24), 0);
        QStringList labels{QStringLiteral("静音"), QStringLiteral("扬声器")};
        if (video) labels.append(QStringLiteral("摄像头"));
        // A stretch before the first button and one after each share the space evenly: two buttons
        // have three equal gaps, and the three of a video call have four.
        h->addStretch(1);
        for (const QString& l : labels) {
            h->addWidget(smallButton(l));
            h->addStretch(1);
        }
        return row;
    };
    auto* area = new QWidget;
    auto* v = new QVBoxLayout(area);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    switch (state) {
        case CallState::outgoing:
        // Accepting shares the buttons of an outgoing call, so the user can still back out with
        // "取消" while the accept is under way.
        case CallState::accepting: {
            v->addWidget(toggleRow());
            v->addSpacing(scaledHeightPx(32));
            CallRoundButton* cancel = bigButton(QStringLiteral("取消"), false);
            connect(cancel, &QAbstractButton::clicked, this, [this] { service_.hangUp(); });
            v->addWidget(cancel, 0, Qt::AlignHCenter);
            break;
        }
        // Here the toggles are already usable before the call is answered, so it can be accepted
        // with the microphone muted.
        case CallState::incoming: {
            v->addWidget(toggleRow());
            v->addSpacing(scaledHeightPx(32));
            auto* row = new QWidget;
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(scaledWidthPx(48), 0, scaledWidthPx(48), 0);
            CallRoundButton* reject = bigButton(QStringLiteral("拒绝"), false);
            CallRoundButton* accept = bigButton(QStringLiteral("接听"), true);
            connect(reject, &QAbstractButton::clicked, this, [this] { service_.rejectIncoming(); });
            connect(accept, &QAbstractButton::clicked, this, [this] { service_.acceptCall(); });
            h->addWidget(reject);
            h->addStretch(1);
            h->addWidget(accept);
            v->addWidget(row);
            break;
        }
        case CallState::connecting:
        case CallState::active: {
            auto* row = new QWidget;
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(scaledWidthPx(16), 0, scaledWidthPx(16), 0);
            QStringList labels{QStringLiteral("静音"), QStringLiteral("扬声器"),
                               QStringLiteral("设备")};
            // Devices and the camera flip are offered only from connecting on. A voice call has
            // three small buttons and a video call five, each followed by the red one.
            if (video) labels << QStringLiteral("摄像头") << QStringLiteral("翻转");
            h->addStretch(1);
            for (const QString& l : labels) {
                h->addWidget(smallButton(l), 0, Qt::AlignTop);
                h->addStretch(1);
            }
            CallRoundButton* hang = bigButton(QStringLiteral("挂断"), false);
            // The hang-up button shares its row with up to five others here and gets a diameter of
            // its own; in the other states it keeps the default.
            hang->setDiameter(scaledWidthPx(56));
            connect(hang, &QAbstractButton::clicked, this, [this] { service_.hangUp(); });
            // Aligned to the top like the small buttons, so buttons of different heights start on
            // one line.
            h->addWidget(hang, 0, Qt::AlignTop);
            h->addStretch(1);
            v->addWidget(row);
            break;
        }
        default:
            // The area was made before the state was looked at and has no parent yet, so it must
            // be deleted here or it would leak.
            delete area;
            return nullptr;
    }
    return area;
}

QWidget* CallPage::buildEndedView() {
    auto* view = new QWidget;
    auto* v = new QVBoxLayout(view);
    v->addStretch(1);
    // The call is over: the avatar stands alone, without the glow of a live call.
    auto* avatar =
        new CallAvatar(service_.peerName(), service_.peerAvatar(), scaledWidthPx(108), false);
    avatar->setObjectName(QStringLiteral("call_ended_avatar"));
    v->addWidget(avatar, 0, Qt::AlignHCenter);
    v->addSpacing(scaledHeightPx(24));
    v->addWidget(callLabel(service_.peerName(), 24, 600, Qt::white));
    v->addSpacing(scaledHeightPx(16));
    // A copy of the text at this moment; a later change comes in through endTextChanged, which
    // rebuilds the page.
    auto* pill = new CallPill(service_.endText());
    pill->setObjectName(QStringLiteral("call_end_text"));
    QFont f = pill->font();
    f.setPixelSize(qRound(scaledFont(14)));
    pill->setFont(f);
    pill->setContentsMargins(16, 6, 16, 6);
    QPalette pal = pill->palette();
    pal.setColor(QPalette::WindowText, callWhite(0.6));
    pill->setPalette(pal);
    v->addWidget(pill, 0, Qt::AlignHCenter);
    v->addStretch(1);
    return view;
}

void CallPage::buildRemoteArea() {
    remoteArea_ = new QWidget(this);
    remoteArea_->setObjectName(QStringLiteral("remote_video_area"));
    remoteView_ = new rtc::RtcVideoView(remoteArea_);
    remoteView_->setObjectName(QStringLiteral("remote_video_view"));
    remoteView_->setFillMode(rtc::RtcVideoFillMode::fill);
    // The view gets its id some time after it is created, so it is handed to CallTRTC from this
    // signal and not straight after the constructor.
    connect(remoteView_, &rtc::RtcVideoView::viewIdReady, this, [this](qint64 id) {
        // Read when the id arrives, not when the area was built. The peer may not have joined by
        // then; the id is then empty, logged as "null" and passed on as it is.
        const QString remote = service_.trtc().remoteUserId();
        logLine(kCallPageTag, QStringLiteral("remote TRTCCloudVideoView created viewId=") +
                                  QString::number(id) + QStringLiteral(" remoteId=") +
                                  (remote.isEmpty() ? QStringLiteral("null") : remote));
        service_.trtc().setRemoteView(id, remote);
    });
    refreshRemoteOverlay();
}

// Chooses what covers the remote video: a spinner while the peer has not joined, the avatar and a
// note while the peer is in without a picture, and nothing once video is available. It is rebuilt
// whole on each change of either condition.
void CallPage::refreshRemoteOverlay() {
    if (!remoteArea_) return;
    // The old cover goes first in every case, so covers never pile up and the path with video
    // leaves none behind.
    delete remoteOverlay_;
    CallTRTC& trtc = service_.trtc();
    const bool peerIn = !trtc.remoteUserId().isEmpty();
    if (peerIn && trtc.remoteVideoAvailable()) {
        placeOverlays();
        return;
    }
    auto* overlay = new QWidget(remoteArea_);
    // The cover has to be opaque, since the video view stays alive beneath it and may still hold a
    // picture.
    overlay->setAttribute(Qt::WA_StyledBackground);
    overlay->setStyleSheet(QStringLiteral("background:#0F111A;"));
    auto* v = new QVBoxLayout(overlay);
    v->addStretch(1);
    if (!peerIn) {
        v->addWidget(new CallSpinner(scaledWidthPx(32)), 0, Qt::AlignHCenter);
        v->addSpacing(scaledHeightPx(12));
        v->addWidget(callLabel(QStringLiteral("等待对方加入…"), 14, 400, callWhite(0.7)));
    } else {
        v->addWidget(
            new CallAvatar(service_.peerName(), service_.peerAvatar(), scaledWidthPx(80), false), 0,
            Qt::AlignHCenter);
        v->addSpacing(scaledHeightPx(16));
        v->addWidget(callLabel(QStringLiteral("对方已关闭摄像头"), 14, 400, callWhite(0.7)));
    }
    v->addStretch(1);
    remoteOverlay_ = overlay;
    // A child added to a parent that is already visible has to be shown explicitly.
    overlay->show();
    placeOverlays();
}

void CallPage::buildLocalPreview() {
    localPreview_ = new CallPreviewWindow(service_.trtc(), this);
    localPreview_->setObjectName(QStringLiteral("local_preview_window"));
    refreshLocalPreview();
}

// Swaps the preview's content between the camera picture and the camera-off panel. A repeated "on"
// keeps the existing view, while each "off" rebuilds the panel.
void CallPage::refreshLocalPreview() {
    if (!localPreview_) return;
    const bool on = service_.trtc().cameraOn();
    if (on && !localView_) {
        // Clears the camera-off panel before the view is made. findChildren returns its own list,
        // so deleting the children while walking it does not disturb the loop.
        for (QWidget* child : localPreview_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            delete child;
        localView_ = new rtc::RtcVideoView(localPreview_);
        localView_->setObjectName(QStringLiteral("local_video_view"));
        // Only the local picture is mirrored, so users see themselves as in a mirror; the remote
        // view stays as sent.
        localView_->setMirrored(true);
        localView_->setFillMode(rtc::RtcVideoFillMode::fill);
        // Lets a tap pass through the video to the preview window, which switches the camera. The
        // camera-off panel below does the same.
        localView_->setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(localView_, &rtc::RtcVideoView::viewIdReady, this, [this](qint64 id) {
            logLine(kCallPageTag, QStringLiteral("local TRTCCloudVideoView created viewId=") +
                                      QString::number(id));
            // The call type goes along with the view id, so CallTRTC learns of both in one call.
            service_.trtc().setLocalView(id, service_.callType());
        });
        localView_->setGeometry(localPreview_->rect());
        // While the preview is still hidden this is not needed: showing the preview in rebuild
        // shows its children as well.
        if (localPreview_->isVisible()) localView_->show();
    } else if (!on) {
        delete localView_;
        for (QWidget* child : localPreview_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            delete child;
        auto* off = new QWidget(localPreview_);
        off->setObjectName(QStringLiteral("camera_off_panel"));
        off->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* v = new QVBoxLayout(off);
        // The button serves only as a picture here. It takes no focus, and the panel around it is
        // transparent to the mouse.
        auto* glyph = new CallRoundButton(CallRoundButton::Kind::plain, CallGlyph::cameraOff,
                                          QStringLiteral("摄像头已关闭"));
        glyph->setDiameter(scaledWidthPx(28));
        glyph->setDiscColour(Qt::transparent);
        glyph->setFocusPolicy(Qt::NoFocus);
        v->addWidget(glyph, 0, Qt::AlignCenter);
        off->setGeometry(localPreview_->rect());
        off->show();
    }
}

// Places the layers that no layout manages. It runs after a resize, a rebuild or a new cover, and
// skips whatever does not exist at the moment.
void CallPage::placeOverlays() {
    if (remoteArea_) {
        remoteArea_->setGeometry(rect());
        if (remoteView_) remoteView_->setGeometry(remoteArea_->rect());
        if (remoteOverlay_) remoteOverlay_->setGeometry(remoteArea_->rect());
    }
    if (localPreview_) {
        const bool wide = isWideLayout(this);
        const int w = wide ? 140 : scaledWidthPx(110);
        const int h = wide ? 200 : scaledHeightPx(160);
        // Sits against the right edge, 56 pixels from the top. On a wide page of 1000 pixels with
        // a scaled margin of 16, x is 1000 - 16 - 140 = 844.
        localPreview_->setGeometry(width() - scaledWidthPx(16) - w, 56, w, h);
        // Only direct children are stretched to the preview, the video view or the camera-off
        // panel; what lies inside the panel is left to its own layout.
        for (QWidget* child : localPreview_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            child->setGeometry(localPreview_->rect());
        localPreview_->raise();
    }
}

}  // namespace zelvora::calls
