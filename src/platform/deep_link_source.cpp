/*
 * Passes links between processes over a local socket. A later process sends one newline-terminated
 * line with forwardToRunningInstance() and waits for the acknowledgement. The process whose
 * listen() succeeded reads that line, checks it with parsesAsLink(), answers, and then emits
 * linkReceived or queues the link for takePendingLinks(). The sending side blocks on its own
 * socket, while the receiving side is driven by signals and needs a running event loop.
 */
#include "platform/deep_link_source.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMetaMethod>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <utility>

#include "platform/log.h"

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace zelvora {

namespace {
const QString kTag = QStringLiteral("[DeepLink]");
// Becomes null by itself when the source is destroyed, so instance() returns no dangling pointer;
// it does not own the source.
QPointer<DeepLinkSource> g_instance;
const QByteArray kAck = QByteArrayLiteral("ok\n");
}  // namespace

DeepLinkSource::DeepLinkSource(std::optional<QString> initialLink, QObject* parent)
    : QObject(parent), initial_(std::move(initialLink)) {}

DeepLinkSource::~DeepLinkSource() = default;

DeepLinkSource* DeepLinkSource::instance() {
    return g_instance.data();
}

void DeepLinkSource::setInstance(DeepLinkSource* source) {
    g_instance = source;
}

bool DeepLinkSource::parsesAsLink(const QString& text) {
    if (text.isEmpty() || text.size() > kMaxLineBytes) return false;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) return false;
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("zelvora") && scheme != QLatin1String("http") &&
        scheme != QLatin1String("https"))
        return false;
    return !url.host().isEmpty();
}

std::optional<QString> DeepLinkSource::linkFromArguments(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (parsesAsLink(arguments.at(i))) return arguments.at(i);
    }
    return std::nullopt;
}

QString DeepLinkSource::defaultServerName() {
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty()) return runtime + QStringLiteral("/zelvora-links");
    QString user;
#ifdef Q_OS_UNIX
    user = QString::number(::getuid());
#else
    user = qEnvironmentVariable("USERNAME");
#endif
    // The temporary folder can be shared between users, so the user part of the name keeps their
    // sockets apart.
    return QDir::tempPath() + QStringLiteral("/zelvora-links-") + user;
}

bool DeepLinkSource::forwardToRunningInstance(const QString& link, const QString& serverName,
                                              int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(timeoutMs)) return false;
    const QByteArray line = link.toUtf8() + '\n';
    // The limit counts UTF-8 bytes including the newline, so a link of plain ASCII can have at
    // most 4095 characters to be handed over.
    if (line.size() > kMaxLineBytes) return false;
    socket.write(line);
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    QByteArray answer;
    // The answer may arrive in pieces, so reading goes on until three bytes are there or a wait
    // fails. A partial answer does not pass the check below and counts as unconfirmed.
    while (answer.size() < kAck.size()) {
        if (!socket.waitForReadyRead(timeoutMs)) break;
        answer += socket.readAll();
    }
    socket.disconnectFromServer();
    return answer.startsWith(kAck);
}

bool DeepLinkSource::listen(const QString& serverName) {
    // A second call keeps the first server and ignores the new name.
    if (server_) return server_->isListening();
    // Asked first: with access options Qt binds elsewhere and renames the
    // socket into place, which would take it from a live instance.
    QLocalSocket probe;
    probe.connectToServer(serverName);
    if (probe.waitForConnected(300)) {
        probe.abort();
        debugLine(kTag, QStringLiteral("another instance takes the links"));
        return false;
    }
    // Nobody answers: a file left by an instance that ended is stale.
    QLocalServer::removeServer(serverName);
    auto* server = new QLocalServer(this);
    // Only this user may hand links over.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(serverName)) {
        logLine(kTag, QStringLiteral("cannot listen for links: ") + server->errorString());
        delete server;
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, &DeepLinkSource::onNewConnection);
    // Set only once listening has succeeded, so a failed attempt leaves the field null and
    // listen() can be tried again.
    server_ = server;
    return true;
}

bool DeepLinkSource::isListening() const {
    return server_ && server_->isListening();
}

QString DeepLinkSource::serverPath() const {
    return server_ ? server_->fullServerName() : QString();
}

void DeepLinkSource::onNewConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readLine(socket); });
        // The socket is the timer's context, so deleting the socket cancels the timer. The three
        // seconds run from acceptance and are not renewed by partial data.
        QTimer::singleShot(kIdleMs, socket, [socket] { socket->abort(); });
        // Data may have arrived before readyRead was connected, and then no further signal need
        // announce it.
        if (socket->bytesAvailable() > 0) readLine(socket);
    }
}

void DeepLinkSource::readLine(QLocalSocket* socket) {
    // An unfinished line stays in the socket's buffer until the next readyRead, unless more than
    // 4096 bytes have already gathered without a newline.
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxLineBytes) {
            debugLine(kTag, QStringLiteral("handed-over line too long"));
            socket->abort();
        }
        return;
    }
    QByteArray line = socket->readLine(kMaxLineBytes + 1);
    // A line cut off by the length limit has lost its newline, so it is refused here and not
    // opened in part.
    if (!line.endsWith('\n')) {
        socket->abort();
        return;
    }
    line.chop(1);
    const QString link = QString::fromUtf8(line).trimmed();
    if (!parsesAsLink(link)) {
        debugLine(kTag, QStringLiteral("handed-over text is no link"));
        socket->abort();
        return;
    }
    // The answer goes out before the link is delivered, so slow receivers of linkReceived do not
    // use up the sender's waiting time.
    socket->write(kAck);
    socket->flush();
    socket->disconnectFromServer();
    // Emitting with no receiver would lose the link, so it waits in the queue instead.
    if (isSignalConnected(QMetaMethod::fromSignal(&DeepLinkSource::linkReceived))) {
        Q_EMIT linkReceived(link);
    } else if (pending_.size() < kMaxPending) {
        pending_.append(link);
    }
}

QStringList DeepLinkSource::takePendingLinks() {
    return std::exchange(pending_, {});
}

}  // namespace zelvora
