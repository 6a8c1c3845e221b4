#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

namespace zelvora {

struct HttpRequest {
    QByteArray method;
    QString path;                          // percent-decoded path without the query
    QString query;                         // raw query text
    QMap<QByteArray, QByteArray> headers;  // lower-case names
    QByteArray body;
    QHostAddress peer;  // the client's address

    QByteArray header(const QByteArray& name) const { return headers.value(name); }
};

// One keep-alive HTTP/1.1 connection: parses requests one at a time and writes
// the answers. A WebSocket upgrade request is left unread in the socket and
// handed over through upgradeRequested().
class HttpConnection : public QObject {
    Q_OBJECT
public:
    // Bodies may reach `maxUploadBytes` on upload paths, `maxBodyBytes` elsewhere. A
    // connection on which the client sends nothing for `idleTimeoutMs` while no answer
    // of ours is outstanding is closed (0 = never).
    HttpConnection(QTcpSocket* socket, qint64 maxBodyBytes, qint64 maxUploadBytes,
                   int idleTimeoutMs, QObject* parent = nullptr);

    void respond(int status, const QByteArray& body,
                 const QList<QPair<QByteArray, QByteArray>>& headers = {});
    // Closes the connection without an answer.
    void drop();
    QTcpSocket* socket() const { return socket_; }

Q_SIGNALS:
    void requestReady(const zelvora::HttpRequest& request);
    void upgradeRequested(QTcpSocket* socket, const QString& path);

private:
    void onReadyRead();
    void readSome();
    bool parseHead();
    bool readBody();
    qint64 readInto(qint64 wanted);
    void fail(int status, const QByteArray& message);
    void armIdleTimer();

    QPointer<QTcpSocket> socket_;
    qint64 maxBodyBytes_;
    qint64 maxUploadBytes_;
    qint64 limit_ = 0;  // of the request being read
    enum class State { Head, Body, Chunked, Waiting } state_ = State::Head;
    HttpRequest current_;
    qint64 remaining_ = 0;
    bool closeAfter_ = false;
    bool chunkTrailer_ = false;
    QTimer* idle_ = nullptr;
};

QByteArray httpReason(int status);

}  // namespace zelvora
