#include "settings/me_tab.h"

#include <QJsonObject>

#include "net/websocket_service.h"

namespace zelvora::settings {

MeTab::MeTab(WebSocketService* socket, QWidget* parent)
    : ui::TitledPlaceholder(QStringLiteral("我的"), parent), socket_(socket) {
    setObjectName(QStringLiteral("MeTab"));
}

QString MeTab::packageVersion() {
#ifdef ZELVORA_VERSION
    return QStringLiteral(ZELVORA_VERSION);
#else
    return {};
#endif
}

void MeTab::showEvent(QShowEvent* e) {
    ui::TitledPlaceholder::showEvent(e);
    if (shown_) return;
    shown_ = true;
    if (socket_)
        socket_->send(QJsonObject{{QStringLiteral("type"), QStringLiteral("getUserInfo")}});
    version_ = packageVersion();
    setSubtitle(QStringLiteral("当前版本V") + version_);
}

}  // namespace zelvora::settings
