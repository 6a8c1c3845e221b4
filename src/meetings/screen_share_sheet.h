#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

#include "platform/rtc/rtc_types.h"

class QWidget;

namespace zelvora::meetings {

class MeetingTRTC;

// What the screen-capture permission check answered: allowed, refused (also
// for no answer or a refusal by the system), or failed (the check itself
// could not run, which ends the share quietly).
enum class ScreenCapturePermission { allowed, refused, failed };

// The app's screen-capture permission channel ("checkPermission",
// "requestPermission"). On an X server every client may read the screen, so
// the desktop channel allows at once; tests install their own.
class ScreenCaptureChannel {
public:
    virtual ~ScreenCaptureChannel() = default;
    virtual QCoro::Task<ScreenCapturePermission> checkPermission() = 0;
    virtual QCoro::Task<ScreenCapturePermission> requestPermission() = 0;

    static ScreenCaptureChannel& current();
    // nullptr returns to the desktop channel.
    static void setCurrentForTesting(ScreenCaptureChannel* channel);
};

// One line of the "选择共享内容" sheet and the source it shares.
struct ScreenShareChoice {
    QString label;
    rtc::RtcScreenCaptureSource source;
};

inline constexpr int kMaxSharedWindows = 10;
inline const QString kScreenPermissionToast =
    QStringLiteral("请在系统设置 → 隐私与安全性 → 屏幕录制 中授权，然后重启应用");
inline const QString kNoScreenSourcesToast =
    QStringLiteral("未获取到可共享的屏幕，请检查屏幕录制权限后重启应用");

// The sheet's lines: every screen in the listed order (the main one marked
// "（主屏幕）"), then the first 10 windows that are neither minimised nor
// nameless.
[[nodiscard]] QList<ScreenShareChoice> screenShareChoices(
    const QList<rtc::RtcScreenCaptureSource>& sources);

// The sheet "选择共享内容" over `context`: one action per choice (window names
// on one line, cut with an ellipsis) and "取消". The chosen index, -1 for none.
QCoro::Task<int> openScreenShareSheet(QWidget* context, QList<ScreenShareChoice> choices);

// The share control's start: the permission, the sources, the sheet, then
// the share. Toasts tell why nothing can be shared; nothing shows once
// `page` is gone or hidden.
QCoro::Task<void> startScreenShareFlow(QWidget* page, MeetingTRTC& room);

}  // namespace zelvora::meetings
