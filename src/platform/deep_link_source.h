#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace zelvora {

// Where links that open the program come from: the link it was started with
// (the first command-line argument that parses as a link) and, while it
// runs, links handed over by later processes through a per-user local socket
// that the first running instance claims. Every link arrives as text.
class DeepLinkSource : public QObject {
    Q_OBJECT
public:
    // A handed-over line longer than this is refused.
    static constexpr int kMaxLineBytes = 4096;
    // How long a handing-over process waits for the running instance.
    static constexpr int kForwardTimeoutMs = 1500;
    // A connection that sends no whole line in this time is dropped.
    static constexpr int kIdleMs = 3000;
    // Links kept while nobody listens yet; later ones are dropped.
    static constexpr int kMaxPending = 16;

    explicit DeepLinkSource(std::optional<QString> initialLink = std::nullopt,
                            QObject* parent = nullptr);
    ~DeepLinkSource() override;

    // The process-wide source (made by start-up; empty until then).
    static DeepLinkSource* instance();
    static void setInstance(DeepLinkSource* source);

    // Whether `text` is a link this program opens: a valid URL with the
    // scheme "zelvora", "http" or "https" and a host.
    [[nodiscard]] static bool parsesAsLink(const QString& text);
    // The first argument after the program name that parses as a link.
    [[nodiscard]] static std::optional<QString> linkFromArguments(const QStringList& arguments);
    // The per-user socket: in the user's runtime folder, else in the
    // temporary folder under a name with the user id.
    [[nodiscard]] static QString defaultServerName();
    // Hands `link` to the instance listening on `serverName`; true only when
    // that instance confirmed it. Blocks at most about `timeoutMs`: it runs
    // before the event loop, window or any service exists.
    [[nodiscard]] static bool forwardToRunningInstance(const QString& link,
                                                       const QString& serverName,
                                                       int timeoutMs = kForwardTimeoutMs);

    [[nodiscard]] std::optional<QString> initialLink() const { return initial_; }
    // Links handed over before anybody listened to linkReceived (while the
    // program was still starting), oldest first; they are handed out once.
    [[nodiscard]] QStringList takePendingLinks();

    // Claims `serverName` so that later processes hand their links here. A
    // socket file that no process answers on any more is removed first; one
    // that a running instance holds is left alone (false).
    bool listen(const QString& serverName);
    [[nodiscard]] bool isListening() const;
    [[nodiscard]] QString serverPath() const;

Q_SIGNALS:
    // A link handed over by another process.
    void linkReceived(const QString& link);

private:
    void onNewConnection();
    void readLine(QLocalSocket* socket);

    std::optional<QString> initial_;
    QLocalServer* server_ = nullptr;
    QStringList pending_;
};

}  // namespace zelvora
