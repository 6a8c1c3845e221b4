/*
 * Builds one fixed card that sends the user to the system settings for notification permissions.
 */
#include "settings/notification_settings_page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "settings/settings_card.h"
#include "ui/tokens.h"

namespace zelvora::settings {

// Never calls setLoading(), so the frame shows its scrolling column from the start.
NotificationSettingsPage::NotificationSettingsPage(QWidget* parent)
    : SettingsPageFrame(QStringLiteral("通知设置"), parent) {
    setObjectName(QStringLiteral("NotificationSettingsPage"));
    auto* tile = new QWidget;
    tile->setObjectName(QStringLiteral("NotificationTile"));
    auto* box = new QVBoxLayout(tile);
    box->setContentsMargins(int(AppSpacing::s16()), int(AppSpacing::s12()), int(AppSpacing::s16()),
                            int(AppSpacing::s12()));
    box->setSpacing(int(AppSpacing::s4()));
    auto* title = new QLabel(QStringLiteral("桌面端通知跟随系统设置"));
    title->setFont(bodyTextStyleLarge().font());
    auto* subtitle = new QLabel(QStringLiteral("请在系统设置中管理通知权限"));
    subtitle->setFont(textStyle26().font());
    QPalette pal = subtitle->palette();
    // The colour goes on the label's own palette, so the title above keeps its default text
    // colour.
    pal.setColor(QPalette::WindowText, paletteOf(this).textSecondary());
    subtitle->setPalette(pal);
    box->addWidget(title);
    box->addWidget(subtitle);
    // Read as one piece of text; it does nothing when tapped.
    tile->setFocusPolicy(Qt::TabFocus);
    tile->setAccessibleName(title->text());
    tile->setAccessibleDescription(subtitle->text());
    columnLayout()->addSpacing(int(AppSpacing::s12()));
    columnLayout()->addWidget(settingsCard({tile}));
    // Takes up the spare height, so the card stays at the top.
    columnLayout()->addStretch(1);
}

}  // namespace zelvora::settings
