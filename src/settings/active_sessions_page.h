#pragma once

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <optional>

#include "settings/page_frame.h"

namespace zelvora::sync {
class SyncService;
}

namespace zelvora::settings {

// "刚刚在线", "N 分钟前", "N 小时前", "N 天前" or "M/D" for a last activity
// at `lastActiveAtMs` (ms since the epoch), against the clock seam's now;
// "" when absent.
[[nodiscard]] QString activeTimeLabel(std::optional<qint64> lastActiveAtMs);
// The badge text of a platform ("ios" -> "iOS"...; others unchanged; absent "unknown").
[[nodiscard]] QString platformLabel(const std::optional<QString>& platform);
// The glyph of a platform: a phone, a computer, a globe or a generic device.
[[nodiscard]] QString platformIcon(const std::optional<QString>& platform);

// "设备管理": every signed-in session of the account, this one apart, and a
// way to end one other session or all of them. Frames only; nothing stored.
class ActiveSessionsPage : public SettingsPageFrame {
    Q_OBJECT
public:
    // `sync` may be null (no session): the page stays loading.
    explicit ActiveSessionsPage(sync::SyncService* sync, QWidget* parent = nullptr);

    const QList<QJsonObject>& sessions() const { return sessions_; }
    bool loading() const { return loading_; }

private:
    void onSessionEvent(const QJsonObject& frame);
    void requestActiveSessions();
    void rebuild();
    QWidget* sessionRow(const QJsonObject& session, bool current);
    void confirmTerminate(const QJsonObject& session);
    void confirmTerminateAll();

    QPointer<sync::SyncService> sync_;
    QList<QJsonObject> sessions_;
    bool loading_ = true;
};

}  // namespace zelvora::settings
