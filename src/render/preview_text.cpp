/*
 * Turns a message's content and type into the short text shown in conversation rows, reply quotes
 * and search hits. Each of the three has its own switch over the type, because labels and
 * fallbacks differ between them, and each result then passes through previewPrefix, which picks
 * the first line that is not blank and limits its length. Structured contents are decoded from
 * JSON; builders throw WrongKind on a badly typed key, and the throw is caught before it leaves
 * the internal functions.
 */
#include "render/preview_text.h"

#include <algorithm>

#include "render/content_type.h"
#include "render/meeting_state.h"
#include "render/record_fields.h"
#include "render/text_patterns.h"

namespace zelvora::render {
namespace {

using L = QLatin1StringView;

// Thrown inside a builder when a key read as text holds another kind; each
// family turns it into its own fallback.
struct WrongKind {};

// Text of `key`: absent or null gives `def`; any other non-text kind fails.
QString textOr(const QJsonObject& m, L key, const QString& def = QString()) {
    // A key holding the number 5 where text is expected throws, so the caller drops the whole
    // built text and not just that part.
    const QJsonValue v = m.value(key);
    if (v.isUndefined() || v.isNull()) return def;
    if (!v.isString()) throw WrongKind{};
    return v.toString();
}

// Only contents that begin with "{" are decoded at all: most previews are of
// plain text and never pay for a parse.
std::optional<QJsonObject> objectContent(const QString& content) {
    // The test is on the very first character: content with a space before the brace counts as
    // plain text.
    if (!content.startsWith(QLatin1Char('{'))) return std::nullopt;
    return parseObject(content);
}

// Whatever isOne() does not accept as callType is labelled a voice call.
QString callText(const QJsonObject& m) {
    return isOne(m.value(L("callType"))) ? QStringLiteral("[视频通话]")
                                         : QStringLiteral("[语音通话]");
}

// The receiver is read before the amount is tested, so a receiver of the wrong kind throws even
// when there is no amount. With amount 5 and receiver Li the result is "[转账] 转账给Li 5 积分"; without
// an amount the receiver is not shown.
QString transferText(const QJsonObject& m) {
    const QString amount = textForm(m.value(L("amount")));
    const QString receiver = textOr(m, L("receiverName"));
    if (amount.isEmpty()) return QStringLiteral("[转账]");
    if (receiver.isEmpty()) return QStringLiteral("[转账] ") + amount + QStringLiteral(" 积分");
    return QStringLiteral("[转账] 转账给") + receiver + QLatin1Char(' ') + amount +
           QStringLiteral(" 积分");
}

// Shared by the conversation row, sniffed contents and the search preview, so a change here shows
// in all of them.
QString redPacketText(const QJsonObject& m) {
    const QString greeting = textForm(m.value(L("greeting")));
    return greeting.isEmpty() ? QStringLiteral("[红包]") : QStringLiteral("[红包] ") + greeting;
}

// A detail without a title is dropped, since it would have nothing to follow.
QString walletNoticeText(const QJsonObject& m) {
    const QString title = textOr(m, L("title"));
    const QString detail = textOr(m, L("detail"));
    if (title.isEmpty()) return QStringLiteral("[通知]");
    if (detail.isEmpty()) return QStringLiteral("[通知] ") + title;
    return QStringLiteral("[通知] ") + title + QStringLiteral(": ") + detail;
}

// Leaves out the separating space when there is no value, so a bare label has no trailing blank.
QString labelled(const QString& label, const QString& value) {
    return value.isEmpty() ? label : label + QLatin1Char(' ') + value;
}

// Content of an unlisted type: structured contents sent under type 0 still
// get a label when their keys give them away.
QString sniff(const QString& content) {
    // Ordinary text ends here and is shown as it was written.
    const std::optional<QJsonObject> map = objectContent(content);
    if (!map) return content;
    const QJsonObject& m = *map;
    try {
        // The order of these tests decides which label wins when an object carries keys of several
        // kinds.
        if (m.contains(L("callType"))) return callText(m);
        // Both keys are required because a title alone proves nothing: wallet notices have one
        // too.
        if (m.contains(L("title")) && m.contains(L("messages")))
            return labelled(QStringLiteral("[聊天记录]"), textOr(m, L("title")));
        // An address with a name reads as a file, without one as a picture.
        if (m.contains(L("url"))) {
            if (m.contains(L("name"))) return QStringLiteral("[文件] ") + textOr(m, L("name"));
            return QStringLiteral("[图片]");
        }
        if (m.contains(L("redPacketId"))) return redPacketText(m);
        if (m.contains(L("transferId")) || m.contains(L("receiverName"))) return transferText(m);
        if (m.contains(L("notifType"))) return walletNoticeText(m);
    } catch (const WrongKind&) {
    }
    // Reached when no key matched and also when a matched one held the wrong kind; either way the
    // raw content is shown.
    return content;
}

// The markdown excerpt: 50 UTF-16 units, one fewer when the cut would split
// a surrogate pair (half a character would show as a replacement glyph).
QString markdownExcerpt(const QString& content) {
    // The limit counts the content alone, not the label or the dots. Exactly 50 units pass whole.
    if (content.size() <= kMarkdownPreviewChars) return QStringLiteral("[Markdown] ") + content;
    qsizetype cut = kMarkdownPreviewChars;
    // Reading at(cut) is in range because the size is above 50 here. With a pair at units 49 and
    // 50, the cut moves from 50 to 49 and the whole character is left out.
    if (content.at(cut - 1).isHighSurrogate() && content.at(cut).isLowSurrogate()) --cut;
    return QStringLiteral("[Markdown] ") + QStringView(content).left(cut) + QStringLiteral("...");
}

// A structured type's text from its decoded object, or `fallback` when the
// content is not an object or a key holds the wrong kind.
template <typename Build>
QString structured(const QString& content, const QString& fallback, Build build) {
    // Gives each structured type one fallback for both failures. Only WrongKind is caught, so a
    // builder must signal bad fields through textOr.
    const std::optional<QJsonObject> map = objectContent(content);
    if (!map) return fallback;
    try {
        return build(*map);
    } catch (const WrongKind&) {
        return fallback;
    }
}

// Returns text of any length, possibly with line breaks; conversationPreviewText does the cutting.
// The empty check comes first, so the cases below can rely on content being there.
QString uncutConversationPreview(const std::optional<QString>& content, int contentType) {
    if (!content || content->isEmpty()) return QStringLiteral("暂无消息");
    const QString& c = *content;
    switch (contentType) {
        case ContentType::image:
            return QStringLiteral("[图片]");
        case ContentType::voice:
            return QStringLiteral("[语音]");
        case ContentType::video:
            return QStringLiteral("[视频]");
        case ContentType::systemNotice:
            return QStringLiteral("[系统通知]");
        case ContentType::sticker:
            return QStringLiteral("[表情]");
        case ContentType::file:
            return structured(c, QStringLiteral("[文件]"), [](const QJsonObject& m) -> QString {
                // An absent or null name gives the bare label; a name of another kind throws in
                // textOr and ends at the same label through the fallback.
                const QJsonValue name = m.value(L("name"));
                if (name.isUndefined() || name.isNull()) return QStringLiteral("[文件]");
                return QStringLiteral("[文件] ") + textOr(m, L("name"));
            });
        case ContentType::callRecord:
            return structured(c, QStringLiteral("[通话]"), callText);
        case ContentType::transfer:
            return structured(c, QStringLiteral("[转账]"), transferText);
        case ContentType::redPacket:
            return structured(c, QStringLiteral("[红包]"), redPacketText);
        case ContentType::walletNotice:
            return structured(c, QStringLiteral("[通知]"), walletNoticeText);
        case ContentType::personalCard:
            return structured(c, QStringLiteral("[个人名片]"), [](const QJsonObject& m) {
                return labelled(QStringLiteral("[个人名片]"), textOr(m, L("name")));
            });
        case ContentType::groupCard:
            return structured(c, QStringLiteral("[群聊名片]"), [](const QJsonObject& m) {
                return labelled(QStringLiteral("[群聊名片]"), textOr(m, L("name")));
            });
        case ContentType::mergedForward:
            return structured(c, QStringLiteral("[聊天记录]"), [](const QJsonObject& m) {
                return labelled(QStringLiteral("[聊天记录]"), textOr(m, L("title")));
            });
        case ContentType::meeting:
            return structured(c, QStringLiteral("[会议]"), [](const QJsonObject& m) {
                const QString title = textOr(m, L("title"));
                // An absent status counts as active, but isMeetingRunning still decides, from the
                // status and the id together.
                const QString status = textOr(m, L("status"), QStringLiteral("active"));
                const QString meetingId = textOr(m, L("meetingId"));
                const QString state = isMeetingRunning(status, meetingId)
                                          ? QStringLiteral("[会议中]")
                                          : QStringLiteral("[会议已结束]");
                // A running meeting titled Standup gives "[会议中] Standup"; without a title the
                // state stands alone.
                return labelled(state, title);
            });
        case ContentType::markdown:
            return markdownExcerpt(c);
        // Takes plain text as well as types with no case above.
        default:
            return sniff(c);
    }
}

// Works from the reply's own map. Most structured types shrink to a fixed label here, with no name
// or amount; the meeting is the one case that decodes its content.
QString uncutQuotePreview(const QJsonObject& replyTo) {
    const QString content = textForm(replyTo.value(L("content")));
    switch (static_cast<int>(intValue(replyTo.value(L("contentType")), 0))) {
        case ContentType::image:
            return QStringLiteral("[图片]");
        case ContentType::voice:
            return QStringLiteral("[语音]");
        case ContentType::video:
            return QStringLiteral("[视频]");
        case ContentType::file:
            return QStringLiteral("[文件]");
        case ContentType::callRecord:
            return QStringLiteral("[通话]");
        case ContentType::sticker:
            return QStringLiteral("[表情]");
        case ContentType::transfer:
            return QStringLiteral("[转账]");
        case ContentType::redPacket:
            return QStringLiteral("[红包]");
        case ContentType::walletNotice:
            return QStringLiteral("[钱包通知]");
        case ContentType::personalCard:
        case ContentType::groupCard:
            return QStringLiteral("[名片]");
        case ContentType::mergedForward:
            return QStringLiteral("[合并转发]");
        case ContentType::meeting: {
            // Content that does not decode is shown as an ended meeting, the same answer a badly
            // typed field gets below.
            const std::optional<QJsonObject> map = parseObject(content);
            if (!map) return QStringLiteral("[会议已结束]");
            try {
                // Unlike the conversation preview, an absent status is not active.
                const QString status = textOr(*map, L("status"));
                const QString meetingId = textOr(*map, L("meetingId"));
                return isMeetingRunning(status, meetingId) ? QStringLiteral("[会议中]")
                                                           : QStringLiteral("[会议已结束]");
            } catch (const WrongKind&) {
                return QStringLiteral("[会议已结束]");
            }
        }
        // Types with no case, such as markdown and system notices, are quoted by their content,
        // without a label.
        default:
            return content;
    }
}

}  // namespace

// Reads its fields with textForm and not textOr, so it needs no WrongKind handler. Amount 5 from A
// to B gives "[转账] 5 积分 A → B". A direct caller gets the text uncut; only searchResultPreview
// shortens it.
QString transferPreview(const QString& content) {
    const std::optional<QJsonObject> map = searchContentMap(content);
    if (!map) return QStringLiteral("[转账]");
    const QString amount = textForm(map->value(L("amount")));
    const QString receiver = textForm(map->value(L("receiverName")));
    const QString sender = textForm(map->value(L("senderName")));
    QString out = QStringLiteral("[转账]");
    if (!amount.isEmpty()) out += QLatin1Char(' ') + amount + QStringLiteral(" 积分");
    // The arrow needs both ends, so with one name missing neither is shown.
    if (!sender.isEmpty() && !receiver.isEmpty())
        out += QLatin1Char(' ') + sender + QStringLiteral(" → ") + receiver;
    return out;
}

QString redPacketPreview(const QString& content) {
    const std::optional<QJsonObject> map = searchContentMap(content);
    if (!map) return QStringLiteral("[红包]");
    return redPacketText(*map);
}

// The label depends on the title: with one it is "[通知]", without one "[钱包通知]", even if a detail is
// present.
QString walletNoticePreview(const QString& content) {
    const std::optional<QJsonObject> map = searchContentMap(content);
    if (!map) return QStringLiteral("[钱包通知]");
    const QString title = textForm(map->value(L("title")));
    const QString detail = textForm(map->value(L("detail")));
    if (!title.isEmpty() && !detail.isEmpty())
        return QStringLiteral("[通知] ") + title + QStringLiteral(": ") + detail;
    if (!title.isEmpty()) return QStringLiteral("[通知] ") + title;
    return QStringLiteral("[钱包通知]");
}

namespace {
// Only transfers, red packets and wallet notices look into the content. Cards, merged forwards and
// markdown have no case, so their content is returned as it is.
QString uncutSearchPreview(const QString& content, int contentType) {
    switch (contentType) {
        case ContentType::image:
            return QStringLiteral("[图片]");
        case ContentType::voice:
            return QStringLiteral("[语音]");
        case ContentType::video:
            return QStringLiteral("[视频]");
        case ContentType::file:
            return QStringLiteral("[文件]");
        case ContentType::callRecord:
            return QStringLiteral("[通话记录]");
        case ContentType::systemNotice:
            return QStringLiteral("[系统通知]");
        case ContentType::sticker:
            return QStringLiteral("[表情]");
        case ContentType::meeting:
            return QStringLiteral("[会议]");
        case ContentType::transfer:
            return transferPreview(content);
        case ContentType::redPacket:
            return redPacketPreview(content);
        case ContentType::walletNotice:
            return walletNoticePreview(content);
        default:
            return content;
    }
}

// A "\r\n" pair counts as two breaks with an empty line between them, which does no harm because
// blank lines are skipped and the first break ends the text.
bool isPreviewLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x2028 || u == 0x2029;
}
}  // namespace

QString previewPrefix(const QString& text, qsizetype maxChars) {
    const qsizetype n = text.size();
    qsizetype start = 0;
    // The start moves only at a line break, so the indent of the chosen line is kept. In "  \n\n
    // hi\nyou" it moves to 3, then 4, and stays there when the h is met; the result is "  hi".
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (isPreviewLineBreak(c))
            start = i + 1;
        else if (!isMessageWhiteSpace(c))
            break;
    }
    // Taking the minimum with what remains before adding keeps a huge maxChars from overflowing
    // the sum; a negative one counts as 0 and gives an empty text.
    const qsizetype limit = start + std::min(n - start, std::max<qsizetype>(0, maxChars));
    // Stops at the next line break or the limit. For "ab" and an emoji with maxChars 3, the end
    // lands at 3, between the two surrogates, and steps back to 2, leaving "ab". A limit of 0
    // never steps back before the start.
    qsizetype end = start;
    while (end < limit && !isPreviewLineBreak(text.at(end))) ++end;
    // Half a character would show as a replacement glyph (and some sinks refuse it).
    if (end == limit && end < n && end > start && text.at(end - 1).isHighSurrogate() &&
        text.at(end).isLowSurrogate())
        --end;
    // Text that needs no cut is returned as it is, sharing its data instead of copying it.
    if (start == 0 && end == n) return text;
    return text.mid(start, end - start);
}

// The cut comes after the label is added, so the label counts towards the 300 units. A line break
// inside a markdown excerpt ends the preview there, and the dots after it are lost.
QString conversationPreviewText(const std::optional<QString>& content, int contentType) {
    return previewPrefix(uncutConversationPreview(content, contentType));
}

QString quotePreviewText(const QJsonObject& replyTo) {
    return previewPrefix(uncutQuotePreview(replyTo));
}

// Cutting here also covers the default case, where content of any size comes back whole.
QString searchResultPreview(const QString& content, int contentType) {
    return previewPrefix(uncutSearchPreview(content, contentType));
}

}  // namespace zelvora::render
