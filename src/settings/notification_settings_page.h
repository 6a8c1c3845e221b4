#pragma once

#include "settings/page_frame.h"

namespace zelvora::settings {

// "通知设置": says that desktop notifications follow the system's settings.
// No state; it changes and sends nothing.
class NotificationSettingsPage : public SettingsPageFrame {
    Q_OBJECT
public:
    explicit NotificationSettingsPage(QWidget* parent = nullptr);
};

}  // namespace zelvora::settings
