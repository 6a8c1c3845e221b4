#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace zelvora::settings {

// Pages the settings list and the me tab open but other folders build. The
// app installs them at start-up (copy, change a row, set); an empty row opens
// a stand-in page with the entry's title and a way back.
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

// The page of `factory`, or a stand-in titled `title` when the row is empty
// or gives no page.
[[nodiscard]] QWidget* pageOrStandIn(const std::function<QWidget*()>& factory,
                                     const QString& title);
// A page that only shows `title` in its title bar, with a way back.
[[nodiscard]] QWidget* standInPage(const QString& title);

}  // namespace zelvora::settings
