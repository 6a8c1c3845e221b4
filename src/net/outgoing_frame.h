#pragma once

#include <QJsonObject>
#include <QString>

namespace zelvora {

// A frame on its way out: built as an object, or already written as JSON
// text (a text handed to send, the ack burst's frame), or both (constant
// frames such as the ping). The send path serialises it once, into the
// framing of the socket that writes it.
struct OutgoingFrame {
    QJsonObject object;
    QString text;
    bool hasObject = false;
    bool hasText = false;
    // Set on "chat_message" frames: the socket notes which of them it wrote.
    QString chatClientId;
    // What the socket writes on its own (heartbeat, acknowledgements, read
    // points): no answer of the server is meant for it, so an "error" that
    // names nothing still answers the request written before.
    bool report = false;

    static OutgoingFrame fromObject(QJsonObject frame) {
        OutgoingFrame f;
        f.object = std::move(frame);
        f.hasObject = true;
        return f;
    }
    static OutgoingFrame fromText(QString frameText) {
        OutgoingFrame f;
        f.text = std::move(frameText);
        f.hasText = true;
        return f;
    }
    static OutgoingFrame fromBoth(QJsonObject frame, QString frameText) {
        OutgoingFrame f = fromObject(std::move(frame));
        f.text = std::move(frameText);
        f.hasText = true;
        return f;
    }
};

}  // namespace zelvora
