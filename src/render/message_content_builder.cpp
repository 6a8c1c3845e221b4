/*
 * Turns one message record into the view that fills its bubble. The type number picks a route in
 * build: structured types are checked or sent to the body table, the call record tries the table
 * before its own view, and markdown and everything else become text at once. The table is shared
 * through a single instance, so what is registered there decides what later builds return. Each
 * route ends in a text view or the call record view, so a body that gives up still leaves
 * something to draw.
 */
#include "render/message_content_builder.h"

#include <cmath>

#include "render/call_record_view.h"
#include "render/content_type.h"
#include "render/preview_text.h"
#include "render/record_fields.h"
#include "render/text_bubble_view.h"

namespace zelvora::render {

namespace {
using L = QLatin1StringView;

bool senderIsBot(const QJsonObject& message) {
    return isTrue(message.value(L("senderIsBot")));
}

// Types 1, 3 and 8 need a text "url"; type 4 a text "url" and "name" and a
// whole "size" (absent counts as 0). Others decode in their own bodies.
bool decodes(int type, const QJsonObject& message) {
    // The content text is parsed here only to test it; the body later receives the message itself,
    // not this map.
    const std::optional<QJsonObject> map = parseObject(contentTextOf(message));
    if (!map) return false;
    const QJsonValue url = map->value(L("url"));
    switch (type) {
        case ContentType::image:
        case ContentType::video:
        case ContentType::sticker:
            return url.isString();
        case ContentType::file: {
            const QJsonValue size = map->value(L("size"));
            // Null is treated like an absent size. 12 and 12.0 pass, while 12.5 and the string
            // "12" fail and send the file to the raw text bubble.
            const bool sizeOk = size.isUndefined() || size.isNull() ||
                                (size.isDouble() && size.toDouble() == std::floor(size.toDouble()));
            return url.isString() && map->value(L("name")).isString() && sizeOk;
        }
        default:
            return true;
    }
}
}  // namespace

// An empty "url" string still comes back as a value; only unparsable content or a non-text url
// gives nullopt.
std::optional<QString> contentUrl(const QJsonObject& message) {
    const std::optional<QJsonObject> map = parseObject(contentTextOf(message));
    if (!map || !map->value(L("url")).isString()) return std::nullopt;
    return map->value(L("url")).toString();
}

MessageContentBuilder& MessageContentBuilder::instance() {
    static MessageContentBuilder builder;
    return builder;
}

// Registering a type again replaces its earlier body. Bodies stored for markdown or for a type
// that build does not list are kept and reported by hasBody, but build never calls them.
void MessageContentBuilder::registerBody(int contentType, Factory factory) {
    bodies_.insert(contentType, std::move(factory));
}

void MessageContentBuilder::unregisterBody(int contentType) {
    bodies_.remove(contentType);
}

// The quote appears only when replyTo is an object; a null or string replyTo gives the plain
// bubble.
std::unique_ptr<ContentView> MessageContentBuilder::textFallback(const QJsonObject& message,
                                                                 const ContentInputs& in) const {
    const QJsonValue replyTo = message.value(L("replyTo"));
    if (replyTo.isObject())
        return std::make_unique<QuotedTextBubbleView>(replyTo.toObject(), bodyTextOf(message),
                                                      senderIsBot(message), in);
    return std::make_unique<TextBubbleView>(bodyTextOf(message), senderIsBot(message), in, false);
}

std::unique_ptr<ContentView> MessageContentBuilder::registeredOrPreview(
    int type, const QJsonObject& message, const ContentInputs& in) const {
    // The factory is called in place through the iterator, so it must not register or unregister
    // bodies while it runs.
    if (const auto it = bodies_.constFind(type); it != bodies_.constEnd()) {
        if (auto view = (*it)(message, in)) return view;
        return textFallback(message, in);
    }
    // Until its body is registered a type reads as its preview text.
    return std::make_unique<TextBubbleView>(conversationPreviewText(contentTextOf(message), type),
                                            false, in, false);
}

std::unique_ptr<ContentView> MessageContentBuilder::build(const QJsonObject& message,
                                                          const ContentInputs& in) const {
    const int type = contentTypeOf(message);
    switch (type) {
        case ContentType::image:
        case ContentType::video:
        case ContentType::file:
        case ContentType::sticker:
            // Tested before the table is consulted, so an image without a url shows its raw text
            // whether or not a body is registered.
            if (!decodes(type, message)) return textFallback(message, in);
            return registeredOrPreview(type, message, in);
        case ContentType::voice:
        case ContentType::transfer:
        case ContentType::redPacket:
        case ContentType::walletNotice:
        case ContentType::personalCard:
        case ContentType::groupCard:
        case ContentType::mergedForward:
        case ContentType::meeting:
            return registeredOrPreview(type, message, in);
        case ContentType::callRecord:
            // A null view from a registered body drops through to the built-in call view, not to
            // raw text as for the other types.
            if (const auto it = bodies_.constFind(type); it != bodies_.constEnd())
                if (auto view = (*it)(message, in)) return view;
            return buildCallRecordBubble(contentTextOf(message), in);
        case ContentType::markdown:
            // Markdown never shows a quote block, even when it replies.
            return std::make_unique<TextBubbleView>(bodyTextOf(message), senderIsBot(message), in,
                                                    true);
        default:
            return textFallback(message, in);
    }
}

}  // namespace zelvora::render
