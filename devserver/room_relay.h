#pragma once

// The door clients use to reach janus: a WebSocket on loopback that speaks
// janus's own protocol ("janus-protocol") and passes every frame on to janus
// over a connection of its own per client. Janus cannot tell which user a
// session belongs to, so the relay does: a client holds a token janus never
// sees, and a request goes on (with janus's token in its place) only when it
// stays in that token's room under that token's user. Room management
// (list, listparticipants, create, destroy, kick, ...) never goes on.
// Media (ICE, DTLS, RTP) stays between client and janus.

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWebSocket;
class QWebSocketServer;

namespace zelvora {

class RoomRelay : public QObject {
    Q_OBJECT
public:
    // What a client token opens: one user in one room, and janus's token for it.
    struct Grant {
        quint32 room = 0;
        QString userId;
        QString janusToken;
    };
    using GrantLookup = std::function<std::optional<Grant>(const QString& clientToken)>;
    using JanusUrl = std::function<QString()>;

    // The largest frame a client may send (an SDP is a few kilobytes).
    static constexpr qint64 kMaxFrameBytes = 1 << 20;

    RoomRelay(GrantLookup grants, JanusUrl janusUrl, QObject* parent = nullptr);
    ~RoomRelay() override;

    // Listens on 127.0.0.1 (0 picks a free port); false when the port is taken.
    bool listen(quint16 port);
    [[nodiscard]] bool isListening() const;
    // "ws://127.0.0.1:<port>" once listening, else empty.
    [[nodiscard]] QString url() const;
    // Ends every client's connection (janus went away).
    void closeAll();

private:
    // The request as janus may get it, or (refused) the answer the client gets
    // instead; `boundToken` is the token the connection already used, if any,
    // and `ownsSession` says whether a session id was made with the request's token.
    struct Verdict {
        QJsonObject forward;
        QJsonObject refusal;
    };
    static Verdict check(
        const QJsonObject& request, const QString& boundToken, const GrantLookup& grants,
        const std::function<bool(qint64 session, const QString& token)>& ownsSession);

    struct Link {
        QWebSocket* client = nullptr;
        QWebSocket* janus = nullptr;
        QString token;
        QStringList queued;
        bool janusOpen = false;
        // Transactions of session creations whose answer names a new session.
        QStringList creations;
    };
    void onNewConnection();
    void onClientText(int id, const QString& text);
    void onJanusText(int id, const QString& text);
    void drop(int id);

    GrantLookup grants_;
    JanusUrl janusUrl_;
    QWebSocketServer* server_ = nullptr;
    QHash<int, Link> links_;
    // Every janus session made through here, with the client token that made it.
    QHash<qint64, QString> sessionOwners_;
    int nextLink_ = 1;
};

}  // namespace zelvora
