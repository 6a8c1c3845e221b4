#pragma once

#include <QJsonObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <optional>

#include "net/ws_types.h"

class QLabel;
class QVBoxLayout;

namespace zelvora {
class NodeService;
class Preferences;
class WebSocketService;
namespace sync {
class SyncService;
}
}  // namespace zelvora

namespace zelvora::settings {

class MeHeader;

// The lines under the version: "WebSocket: 已连接" (with "  <n>ms" once a
// latency is known) or "WebSocket: 未连接", and while connected the node's
// name and the last five characters of its id ("node-" + tail without a name).
[[nodiscard]] QStringList connectionStatusLines(net::WsStatus status,
                                                std::optional<qint64> latencyMs,
                                                std::optional<QString> nodeId,
                                                std::optional<QString> nodeName);

// The "me" tab ("我的"): the header, six menu cards, the version and a live
// line on the connection. Creating it asks the server for the user's info.
class MeTab : public QWidget {
    Q_OBJECT
public:
    explicit MeTab(sync::SyncService& sync, QWidget* parent = nullptr);
    MeTab(sync::SyncService& sync, NodeService& nodes, Preferences& prefs,
          QWidget* parent = nullptr);

    // Empty until read.
    QString versionText() const { return version_; }
    QLabel* versionLabel() const { return versionLabel_; }
    QStringList statusLines() const;
    MeHeader* header() const { return header_; }
    // The menu card titled `title`.
    QWidget* menuCard(const QString& title) const;
    static QStringList menuTitles();

    // The application's version from its package information.
    [[nodiscard]] static QString packageVersion();

    // Opens a page of the menu: the detail pane's only page on wide
    // windows, a slide push on narrow ones.
    void openFromMeMenu(QWidget* page);

private:
    void loadAppVersionInfo();
    void refreshStatus();
    void openEntry(const QString& title);

    QPointer<sync::SyncService> sync_;
    QPointer<WebSocketService> socket_;
    NodeService& nodes_;
    MeHeader* header_;
    QLabel* versionLabel_;
    QLabel* statusLine_;
    QLabel* nodeLine_;
    QString version_;
};

}  // namespace zelvora::settings
