#pragma once

#include <QPointer>

#include "ui/widgets/titled_placeholder.h"

namespace zelvora {
class WebSocketService;
}

namespace zelvora::settings {

// The "me" tab ("我的"), a placeholder until the profile pages arrive. When
// first shown it asks the server for the user's info and shows the client's
// version ("当前版本V" + version).
class MeTab : public ui::TitledPlaceholder {
    Q_OBJECT
public:
    explicit MeTab(WebSocketService* socket, QWidget* parent = nullptr);

    // Empty until first shown.
    QString versionText() const { return version_; }

    // The application's version from its package information.
    [[nodiscard]] static QString packageVersion();

protected:
    void showEvent(QShowEvent* e) override;

private:
    QPointer<WebSocketService> socket_;
    QString version_;
    bool shown_ = false;
};

}  // namespace zelvora::settings
