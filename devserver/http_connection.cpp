/*
 * Runs one HTTP/1.1 connection as a state machine driven by arriving bytes. A request goes from
 * Head to Body or Chunked and then to Waiting, where it is emitted and reading stops until
 * respond() is called. That answer either closes the connection or returns it to Head for the next
 * request. A malformed request takes the same way out through fail(), which answers and closes.
 * The object deletes itself and its socket on disconnect, or itself alone after passing the socket
 * on for an upgrade.
 */
#include "http_connection.h"

#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include "object_reply.h"

namespace zelvora {

namespace {
// Must stay below the socket's read buffer size set in the constructor; otherwise a peek could
// never reach this limit and an overlong head would stall instead of failing.
constexpr int kMaxHeadBytes = 64 * 1024;
}

// Unlisted codes get a generic word, since clients act on the number and not on the phrase.
QByteArray httpReason(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 206:
            return "Partial Content";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 409:
            return "Conflict";
        case 413:
            return "Payload Too Large";
        case 416:
            return "Range Not Satisfiable";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

HttpConnection::HttpConnection(QTcpSocket* socket, qint64 maxBodyBytes, qint64 maxUploadBytes,
                               int idleTimeoutMs, QObject* parent)
    : QObject(parent),
      socket_(socket),
      maxBodyBytes_(maxBodyBytes),
      maxUploadBytes_(maxUploadBytes) {
    // An answer larger than one segment would otherwise wait for the
    // client's delayed acknowledgement (40 ms) before its last part.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (idleTimeoutMs > 0) {
        idle_ = new QTimer(this);
        idle_->setSingleShot(true);
        idle_->setInterval(idleTimeoutMs);
        connect(idle_, &QTimer::timeout, this, [this] {
            // Aborting emits disconnected(), whose handler below does the cleanup.
            if (socket_) socket_->abort();
        });
        idle_->start();
    }
    // A bounded socket buffer keeps large uploads streaming instead of regrowing it.
    socket->setReadBufferSize(256 * 1024);
    connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    // Both deletions are deferred because this can run inside a call on the socket or on this
    // object.
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        if (socket_) socket_->deleteLater();
        deleteLater();
    });
    // Bytes that arrived before the connect above trigger no further readyRead. The queued call
    // also lets the creator connect to our signals first.
    if (socket->bytesAvailable() > 0) QTimer::singleShot(0, this, &HttpConnection::onReadyRead);
}

void HttpConnection::armIdleTimer() {
    // Only while the client owes us bytes: a request we have not answered yet
    // (delayed or stalled on purpose) keeps its connection.
    if (!idle_) return;
    // start() on a running timer restarts the full interval, so each arrival of data renews the
    // allowance.
    if (state_ == State::Waiting)
        idle_->stop();
    else
        idle_->start();
}

void HttpConnection::onReadyRead() {
    readSome();
    armIdleTimer();
}

// readBody() never returns true, so the loop ends after one request at the latest; respond()
// schedules the next round.
void HttpConnection::readSome() {
    while (socket_) {
        if (state_ == State::Head) {
            if (!parseHead()) return;
        } else if (state_ == State::Body || state_ == State::Chunked) {
            if (!readBody()) return;
        } else {
            return;  // one request at a time; the rest stays buffered
        }
    }
}

// Peeks rather than reads, so an incomplete head stays in the socket and is parsed from the start
// when more arrives. Returns true only when the head is consumed and a body state is set.
bool HttpConnection::parseHead() {
    const QByteArray peeked = socket_->peek(kMaxHeadBytes);
    const int end = peeked.indexOf("\r\n\r\n");
    if (end < 0) {
        if (peeked.size() >= kMaxHeadBytes) fail(431, "request head too large");
        return false;
    }
    const QList<QByteArray> lines = peeked.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    if (first.size() != 3 || !first[2].startsWith("HTTP/1.")) {
        fail(400, "malformed request line");
        return false;
    }
    current_ = HttpRequest{};
    current_.peer = socket_->peerAddress();
    current_.method = first[0];
    const QByteArray target = first[1];
    // The query is cut off before percent-decoding, so an encoded question mark stays in the path:
    // /a%3Fb?x=1 gives path /a?b and query x=1.
    const int q = target.indexOf('?');
    current_.path = QUrl::fromPercentEncoding(q < 0 ? target : target.left(q));
    current_.query = q < 0 ? QString() : QString::fromUtf8(target.mid(q + 1));
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const int colon = line.indexOf(':');
        if (colon <= 0) continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        // Two lengths that disagree leave the body's end open to either reading.
        if (name == "content-length" && current_.headers.contains(name) &&
            current_.headers.value(name) != value) {
            fail(400, "conflicting Content-Length headers");
            return false;
        }
        current_.headers.insert(name, value);
    }
    closeAfter_ =
        first[2] == "HTTP/1.0" || current_.header("connection").toLower().contains("close");

    if (current_.header("upgrade").toLower() == "websocket") {
        // Leave the handshake in the socket for the WebSocket server.
        QTcpSocket* s = socket_;
        // Our disconnected handler would otherwise delete a socket that now belongs to the
        // receiver of the signal. The buffer limit is lifted too, and clearing socket_ ends the
        // loop in readSome().
        disconnect(s, nullptr, this, nullptr);
        s->setReadBufferSize(0);
        socket_ = nullptr;
        Q_EMIT upgradeRequested(s, current_.path);
        deleteLater();
        return false;
    }

    // The extra 4 bytes are the blank line's CRLFCRLF, so the body comes next.
    socket_->read(end + 4);
    const bool upload = current_.path.startsWith(QLatin1String("/objects/")) ||
                        current_.path == QLatin1String("/appserver/api/upload");
    limit_ = upload ? maxUploadBytes_ : maxBodyBytes_;
    if (current_.header("transfer-encoding").toLower().contains("chunked")) {
        state_ = State::Chunked;
        remaining_ = -1;
        chunkTrailer_ = false;
    } else {
        bool ok = true;
        const QByteArray len = current_.header("content-length");
        // No length means no body: remaining_ is 0 and readBody() completes the request at once.
        remaining_ = len.isEmpty() ? 0 : len.toLongLong(&ok);
        if (!ok || remaining_ < 0) {
            fail(400, "invalid Content-Length");
            return false;
        }
        if (remaining_ > limit_) {
            fail(413, "request body too large");
            return false;
        }
        // Reserving the announced size is bounded, because the limit was checked just above.
        current_.body.reserve(remaining_);
        state_ = State::Body;
    }
    if (current_.header("expect").toLower() == "100-continue")
        socket_->write("HTTP/1.1 100 Continue\r\n\r\n");
    return true;
}

// False means either that more bytes are needed or that the request was emitted. Progress lives in
// remaining_ and chunkTrailer_, so a later call resumes mid-chunk.
bool HttpConnection::readBody() {
    if (state_ == State::Body) {
        remaining_ -= readInto(remaining_);
        if (remaining_ > 0) return false;
    } else {
        // Chunked: remaining_ < 0 means a size line is expected next.
        for (;;) {
            // After the zero-size chunk, trailer lines are read and dropped up to the blank line
            // that ends the request.
            if (chunkTrailer_) {
                if (!socket_->canReadLine()) return false;
                const QByteArray line = socket_->readLine();
                if (line == "\r\n" || line == "\n") break;
                continue;
            }
            if (remaining_ < 0) {
                if (!socket_->canReadLine()) return false;
                bool ok = false;
                const QByteArray line = socket_->readLine().trimmed();
                // The size is hexadecimal and anything after a semicolon is ignored: "1a;x=y"
                // gives 26.
                remaining_ = line.split(';').value(0).toLongLong(&ok, 16);
                if (!ok || remaining_ < 0) {
                    fail(400, "malformed chunk size");
                    return false;
                }
                // The body never exceeds limit_, so the subtraction can't go negative, whereas
                // adding a huge chunk size could overflow. With a limit of 100 and 90 bytes read,
                // a chunk of 11 is refused.
                if (remaining_ > limit_ - current_.body.size()) {  // no overflow
                    fail(413, "request body too large");
                    return false;
                }
                if (remaining_ == 0) chunkTrailer_ = true;
                continue;
            }
            if (remaining_ > 0) {
                remaining_ -= readInto(remaining_);
                if (remaining_ > 0) return false;
            }
            // If the CRLF hasn't arrived, remaining_ stays 0 and the next call comes straight back
            // here.
            if (socket_->bytesAvailable() < 2) return false;
            socket_->read(2);  // CRLF after the chunk data
            remaining_ = -1;
        }
    }
    // Set before emitting, because a handler may call respond() directly, which requires Waiting
    // and moves the state on to Head.
    state_ = State::Waiting;
    HttpRequest done = std::move(current_);
    current_ = HttpRequest{};
    Q_EMIT requestReady(done);
    return false;
}

qint64 HttpConnection::readInto(qint64 wanted) {
    // Straight into the body buffer: no temporary per read.
    const qint64 n = std::min(wanted, socket_->bytesAvailable());
    if (n <= 0) return 0;
    const qsizetype old = current_.body.size();
    current_.body.resize(old + n);
    const qint64 got = socket_->read(current_.body.data() + old, n);
    // Cuts off the part that read() didn't fill, or all of it when read() returned -1.
    current_.body.resize(old + std::max<qint64>(got, 0));
    return std::max<qint64>(got, 0);
}

void HttpConnection::respond(int status, const QByteArray& body,
                             const QList<QPair<QByteArray, QByteArray>>& headers) {
    // Ignores a second answer, and a late one whose client has gone.
    if (!socket_ || state_ != State::Waiting) return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + httpReason(status) + "\r\n";
    bool hasType = false, hasLength = false, unsized = false;
    for (const auto& [name, value] : headers) {
        // An answer that ends when the connection closes (no Content-Length).
        if (name == kUnsizedReplyHeader) {
            unsized = true;
            continue;
        }
        head += name + ": " + value + "\r\n";
        if (name.toLower() == "content-type") hasType = true;
        // Only a HEAD answer names a length other than its (empty) body's.
        if (name.toLower() == "content-length") hasLength = true;
    }
    if (!hasType && !body.isEmpty()) head += "Content-Type: application/json; charset=utf-8\r\n";
    if (!hasLength && !unsized)
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (closeAfter_ || unsized) head += "Connection: close\r\n";
    head += "\r\n";
    socket_->write(head);
    socket_->write(body);
    if (closeAfter_ || unsized) {
        // Bytes already written are still sent before the close. The state stays Waiting, so
        // further input isn't parsed.
        socket_->disconnectFromHost();
        return;
    }
    state_ = State::Head;
    armIdleTimer();
    // Bytes of a pipelined request may already be buffered without a new readyRead; queuing the
    // call avoids recursion through the handler.
    if (socket_->bytesAvailable() > 0) QTimer::singleShot(0, this, &HttpConnection::onReadyRead);
}

void HttpConnection::drop() {
    if (socket_) socket_->abort();
}

// Closes because the start of a next request can't be located after an error. `message` goes into
// the JSON unescaped, so it must contain no quotes or backslashes.
void HttpConnection::fail(int status, const QByteArray& message) {
    state_ = State::Waiting;
    closeAfter_ = true;
    respond(status, R"({"success":false,"message":")" + message + R"(","code":")" +
                        QByteArray::number(status) + "\"}");
}

}  // namespace zelvora
