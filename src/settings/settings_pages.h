#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace zelvora::settings {

// Pages the settings list and the me tab open but other folders build. The
// app installs them at start-up (copy, change a row, set); a row nothing
// installed opens nothing and is reported as a wiring fault
// (ui::missingPageLink).
struct SettingsPages {
    // Rows of the settings list.
    std::function<QWidget*()> notificationSettings;  // "消息通知"
    std::function<QWidget*()> privacySettings;       // "隐私"
    std::function<QWidget*()> fontSize;              // "字号设置"
    std::function<QWidget*()> activeSessions;        // "设备管理"
    std::function<QWidget*()> nodeSelection;         // "节点选择"
    std::function<QWidget*()> feedback;              // "意见反馈"
    // Entries of the me tab.
    std::function<QWidget*()> pointsCenter;  // "积分中心"
    // "我的朋友圈": the signed-in user's own moments.
    std::function<QWidget*(const QString& userId, const QString& displayName,
                           const QString& avatarUrl)>
        userMoments;
};

[[nodiscard]] const SettingsPages& settingsPages();
void setSettingsPages(SettingsPages pages);

// The page of `factory` (nullptr when it gives none); a missing factory is
// reported under the name of its row, `link`, over `context`.
[[nodiscard]] QWidget* linkedPage(const std::function<QWidget*()>& factory, const QString& link,
                                  QWidget* context);

}  // namespace zelvora::settings
