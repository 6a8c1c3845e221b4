/*
 * Takes the user from the share control to a running screen share. startScreenShareFlow asks the
 * current capture channel for permission, turns the room's sources into labelled choices, waits
 * for the sheet and hands the chosen source to the room. The sheet answers with an index into that
 * same list of choices, so labels, buttons and sources must keep one order. The flow suspends at
 * each wait, and the page or the room may be gone when it resumes, so both are held by guarded
 * pointers and checked again.
 */
#include "meetings/screen_share_sheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollArea>

#include "meetings/meeting_home_widgets.h"
#include "meetings/meeting_trtc.h"
#include "ui/modal_layer.h"
#include "ui/toast.h"

namespace zelvora::meetings {
namespace {

// Both calls answer allowed, so the refused and failed branches of the flow run only with another
// channel installed.
class DesktopScreenCaptureChannel : public ScreenCaptureChannel {
public:
    QCoro::Task<ScreenCapturePermission> checkPermission() override {
        co_return ScreenCapturePermission::allowed;
    }
    QCoro::Task<ScreenCapturePermission> requestPermission() override {
        co_return ScreenCapturePermission::allowed;
    }
};

// Enter and Return press a focused button of the sheet, as Space does.
class ScreenSheetEnterKeys : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            auto* button = qobject_cast<QAbstractButton*>(watched);
            if (button && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
                // Shows the button pressed before it clicks. Returning true stops the key here, so
                // nothing else reacts to the same press.
                button->animateClick();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// The sheet inside a scroll area: as tall as the sheet wants, and scrolling
// when the window is lower than that (two screens and ten windows make a
// long list); the focused action is always scrolled into view.
class ScreenSheetScroller : public QScrollArea {
public:
    explicit ScreenSheetScroller(QWidget* sheet) {
        setObjectName(QStringLiteral("screenShareScroller"));
        setWidget(sheet);
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
        viewport()->setAutoFillBackground(false);
        // The signal covers the whole application, so focus moving outside the sheet is filtered
        // out. The 8 leaves a small vertical margin around the focused button.
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            if (now && widget() && widget()->isAncestorOf(now)) ensureWidgetVisible(now, 0, 8);
        });
    }
    // QScrollArea limits its own hint by the font height, which would make a long sheet scroll
    // even in a tall window.
    QSize sizeHint() const override {
        return widget() ? widget()->sizeHint() : QScrollArea::sizeHint();
    }
};

// Returns a reference to the stored pointer, so one function serves both for reading and for
// setting it. The channel is not owned and must outlive its use.
ScreenCaptureChannel*& screenChannelOverride() {
    static ScreenCaptureChannel* channel = nullptr;
    return channel;
}

bool screenSharePageShown(const QPointer<QWidget>& page) {
    return page && page->isVisible();
}

}  // namespace

ScreenCaptureChannel& ScreenCaptureChannel::current() {
    static DesktopScreenCaptureChannel desktop;
    return screenChannelOverride() ? *screenChannelOverride() : desktop;
}

void ScreenCaptureChannel::setCurrentForTesting(ScreenCaptureChannel* channel) {
    screenChannelOverride() = channel;
}

QList<ScreenShareChoice> screenShareChoices(const QList<rtc::RtcScreenCaptureSource>& sources) {
    QList<ScreenShareChoice> out;
    for (const rtc::RtcScreenCaptureSource& s : sources) {
        if (s.type != rtc::RtcScreenCaptureSourceType::screen) continue;
        out.append(
            {s.isMainScreen ? s.sourceName + QStringLiteral("（主屏幕）") : s.sourceName, s});
    }
    int windows = 0;
    for (const rtc::RtcScreenCaptureSource& s : sources) {
        // Only accepted windows count towards the limit. With 2 screens and 12 named windows, one
        // of them minimised, 11 windows qualify, 10 are taken and the sheet gets 12 lines.
        if (windows == kMaxSharedWindows) break;
        if (s.type != rtc::RtcScreenCaptureSourceType::window || s.isMinimizeWindow ||
            s.sourceName.trimmed().isEmpty())
            continue;
        out.append({s.sourceName, s});
        ++windows;
    }
    return out;
}

QCoro::Task<int> openScreenShareSheet(QWidget* context, QList<ScreenShareChoice> choices) {
    QStringList labels;
    for (const ScreenShareChoice& c : std::as_const(choices)) labels.append(c.label);
    const QString title = QStringLiteral("选择共享内容");
    const QList<int> noneDestructive;
    auto* sheet = new MeetingActionSheet(title, labels, noneDestructive);
    sheet->setObjectName(QStringLiteral("screenShareSheet"));
    // One line per source: long window titles are cut to the sheet's width,
    // and the whole name stays in the tooltip and for the screen reader.
    const int room = (context ? context->window()->width() : 480) - 64;
    for (int i = 0; i < sheet->actionButtons().size(); ++i) {
        QAbstractButton* button = sheet->actionButtons().at(i);
        // Applies the style first, so that the text is measured in the font it will be drawn with.
        button->ensurePolished();
        button->setAccessibleName(labels.at(i));
        button->setToolTip(labels.at(i));
        button->setText(
            button->fontMetrics().elidedText(labels.at(i), Qt::ElideRight, std::max(room, 120)));
    }
    auto* enterKeys = new ScreenSheetEnterKeys(sheet);
    for (QAbstractButton* button : sheet->findChildren<QAbstractButton*>())
        button->installEventFilter(enterKeys);
    QObject::connect(sheet, &MeetingActionSheet::chosen, sheet, [sheet](int index) {
        if (auto* layer = ui::ModalLayer::of(sheet)) layer->close(index);
    });
    // The sheet may already be destroyed when the call that shows it returns, so focus is set only
    // through this guard.
    QPointer<MeetingActionSheet> guard(sheet);
    auto shown = ui::showModalBottomSheet(context, new ScreenSheetScroller(sheet));
    if (guard) {
        QAbstractButton* first = guard->actionButtons().isEmpty() ? guard->cancelButton()
                                                                  : guard->actionButtons().first();
        first->setFocus(Qt::PopupFocusReason);
    }
    // Awaited only after the focus is set, because this suspends until the sheet closes. An
    // invalid result becomes -1, which keeps it apart from index 0, the first choice.
    const QVariant result = co_await std::move(shown);
    co_return result.isValid() ? result.toInt() : -1;
}

QCoro::Task<void> startScreenShareFlow(QWidget* page, MeetingTRTC& room) {
    QPointer<QWidget> guard(page);
    QPointer<MeetingTRTC> roomGuard(&room);
    ScreenCaptureChannel& channel = ScreenCaptureChannel::current();
    ScreenCapturePermission permission = co_await channel.checkPermission();
    // Asks once at most; the answer to the request replaces the check's and is judged by the same
    // tests below.
    if (permission == ScreenCapturePermission::refused)
        permission = co_await channel.requestPermission();
    if (permission == ScreenCapturePermission::failed || !roomGuard) co_return;
    if (permission == ScreenCapturePermission::refused) {
        if (screenSharePageShown(guard)) showToast(guard, kScreenPermissionToast);
        co_return;
    }
    const QList<ScreenShareChoice> choices = screenShareChoices(room.getScreenCaptureSources());
    if (choices.isEmpty()) {
        if (screenSharePageShown(guard)) showToast(guard, kNoScreenSourcesToast);
        co_return;
    }
    // The page may have been hidden or destroyed during the permission wait, and the sheet needs
    // it as its context.
    if (!screenSharePageShown(guard)) co_return;
    const int chosen = co_await openScreenShareSheet(guard, choices);
    // The room is tested before the plain reference is used again, since it may have been
    // destroyed while the sheet was open.
    if (!roomGuard || chosen < 0 || chosen >= choices.size()) co_return;
    room.startScreenShare(choices.at(chosen).source);
}

}  // namespace zelvora::meetings
