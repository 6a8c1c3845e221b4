#pragma once

#include <QHash>
#include <QJsonObject>
#include <functional>
#include <memory>

#include "render/content_view.h"

namespace zelvora::render {

// Builds the content of one message record inside its bubble row, by a
// table of content types. Text (0, 17 and every unlisted type), the quoted
// text bubble and the call record (5) are built in; the bodies of pictures,
// voice, files, stickers, cards, transfers, red packets, wallet notices,
// merged forwards and meetings register into the table. A listed type with
// no body registered shows its conversation preview in a plain text bubble,
// never raw JSON; a structured content that does not decode shows its raw
// text (with the quote block when the message replies).
class MessageContentBuilder {
public:
    // A registered body; nullptr when the content does not decode, which
    // falls back to the raw text bubble.
    using Factory = std::function<std::unique_ptr<ContentView>(const QJsonObject& message,
                                                               const ContentInputs&)>;

    static MessageContentBuilder& instance();

    void registerBody(int contentType, Factory factory);
    void unregisterBody(int contentType);
    bool hasBody(int contentType) const { return bodies_.contains(contentType); }

    [[nodiscard]] std::unique_ptr<ContentView> build(const QJsonObject& message,
                                                     const ContentInputs& in) const;

private:
    std::unique_ptr<ContentView> textFallback(const QJsonObject& message,
                                              const ContentInputs& in) const;
    std::unique_ptr<ContentView> registeredOrPreview(int type, const QJsonObject& message,
                                                     const ContentInputs& in) const;
    QHash<int, Factory> bodies_;
};

// The "url" of a decoded content when it is text (images, videos, stickers).
[[nodiscard]] std::optional<QString> contentUrl(const QJsonObject& message);

}  // namespace zelvora::render
