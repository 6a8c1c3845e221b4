/*
 * Turns a message's content type and content into a one-line preview. A type with a fixed label
 * returns it at once; types whose label depends on the content decode it as JSON in one pass, and
 * the text helpers read the resulting fields. Content that does not decode, or whose checked
 * fields have the wrong type, falls back to a bare label or to the content itself, cut to length.
 * Whichever branch ran, the result passes through the shared prefix function last.
 */
#include "app/notification_preview.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <optional>

#include "meetings/meeting_status_notifier.h"
#include "render/meeting_state.h"
#include "render/preview_text.h"

namespace zelvora {

namespace {

// The keys any row reads, found in one pass over the decoded object (one
// lookup per key would cost more than the decoding itself).
struct Fields {
    // The order must match the names table in keyIndex, whose position is used as the key; count
    // stays last because it sizes both arrays.
    enum Key {
        callType,
        url,
        name,
        redPacketId,
        transferId,
        receiverName,
        notifType,
        title,
        detail,
        status,
        meetingId,
        count
    };
    QJsonValue values[count];

    // A default QJsonValue is null, so the slots are set to undefined first; otherwise has() could
    // not tell an absent key from one sent as null.
    Fields() {
        for (QJsonValue& v : values) v = QJsonValue(QJsonValue::Undefined);
    }

    bool has(Key k) const { return !values[k].isUndefined(); }
    // Absent or null are fine; another type than text is not.
    bool textOrAbsent(Key k) const {
        const QJsonValue& v = values[k];
        return v.isUndefined() || v.isNull() || v.isString();
    }
    bool numberOrAbsent(Key k) const {
        const QJsonValue& v = values[k];
        return v.isUndefined() || v.isNull() || v.isDouble();
    }
    // Anything but a string reads as empty, so callers that must reject a wrong type check
    // textOrAbsent first.
    QString text(Key k) const { return values[k].toString(); }
};

int keyIndex(const QString& key) {
    static const QLatin1String names[Fields::count] = {
        QLatin1String("callType"),    QLatin1String("url"),        QLatin1String("name"),
        QLatin1String("redPacketId"), QLatin1String("transferId"), QLatin1String("receiverName"),
        QLatin1String("notifType"),   QLatin1String("title"),      QLatin1String("detail"),
        QLatin1String("status"),      QLatin1String("meetingId")};
    for (int i = 0; i < Fields::count; ++i) {
        if (key.size() == names[i].size() && key == names[i]) return i;
    }
    // Keys no row reads are dropped by the caller.
    return -1;
}

// The content's fields, when it begins with "{" and decodes to an object.
std::optional<Fields> parseObject(const QString& content) {
    // Cheap test that spares ordinary text the JSON decoder; content with a space before the brace
    // counts as plain text too.
    if (!content.startsWith(QLatin1Char('{'))) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(content.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    Fields f;
    const QJsonObject o = doc.object();
    for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
        const int k = keyIndex(it.key());
        if (k >= 0) f.values[k] = it.value();
    }
    return f;
}

// Just 1 means a video call; an absent or null callType converts to 0 and gives the voice label.
QString callText(const Fields& f) {
    return f.values[Fields::callType].toDouble() == 1 ? QStringLiteral("[视频通话]")
                                                      : QStringLiteral("[语音通话]");
}

// The detail shows only beside a title: without a title the bare label is returned, even when a
// detail is present.
QString noticeText(const Fields& f) {
    const QString title = f.text(Fields::title);
    const QString detail = f.text(Fields::detail);
    if (title.isEmpty()) return QStringLiteral("[通知]");
    if (detail.isEmpty()) return QStringLiteral("[通知] ") + title;
    return QStringLiteral("[通知] ") + title + QStringLiteral(": ") + detail;
}

QString plainText(const QString& content) {
    if (content.size() <= kPreviewMaxUnits) return content;
    // A cut inside a surrogate pair would leave half a character (and a
    // string that D-Bus refuses): cut before the pair instead.
    qsizetype cut = kPreviewMaxUnits;
    // With 60 units and a high surrogate at index 49, the cut moves from 50 to 49 and the whole
    // pair is dropped.
    if (content.at(cut - 1).isHighSurrogate()) --cut;
    return content.left(cut) + QStringLiteral("...");
}

QString cardText(const QString& content, const QString& label) {
    const auto f = parseObject(content);
    if (!f || !f->textOrAbsent(Fields::name)) return label;
    const QString name = f->text(Fields::name);
    return name.isEmpty() ? label : label + QLatin1Char(' ') + name;
}

QString meetingText(const QString& content) {
    const auto f = parseObject(content);
    if (!f || !f->textOrAbsent(Fields::title) || !f->textOrAbsent(Fields::status) ||
        !f->textOrAbsent(Fields::meetingId))
        return QStringLiteral("[会议]");
    const QString title = f->text(Fields::title);
    const QJsonValue& statusValue = f->values[Fields::status];
    // An absent or null status counts as "active", so the meeting's end then depends on what the
    // running check makes of the id.
    const QString status =
        statusValue.isString() ? statusValue.toString() : QStringLiteral("active");
    const QString meetingId = f->text(Fields::meetingId);
    const bool live = render::isMeetingRunning(status, meetingId, meetings::isMeetingEnded);
    const QString word = live ? QStringLiteral("会议中") : QStringLiteral("会议已结束");
    QString out = QLatin1Char('[') + word + QLatin1Char(']');
    if (!title.isEmpty()) out += QLatin1Char(' ') + title;
    return out;
}

// The order of the tests decides when several keys are present: content with both callType and url
// is a call. Presence is enough, even with a null value, so {"url": null} gives the picture label
// and adding any name key makes it a file.
QString genericText(const QString& content) {
    const auto f = parseObject(content);
    if (!f || !f->numberOrAbsent(Fields::callType) || !f->textOrAbsent(Fields::url) ||
        !f->textOrAbsent(Fields::name) || !f->textOrAbsent(Fields::title) ||
        !f->textOrAbsent(Fields::detail))
        return plainText(content);
    if (f->has(Fields::callType)) return callText(*f);
    if (f->has(Fields::url)) {
        if (f->has(Fields::name)) return QStringLiteral("[文件] ") + f->text(Fields::name);
        return QStringLiteral("[图片]");
    }
    if (f->has(Fields::redPacketId)) return QStringLiteral("[红包]");
    if (f->has(Fields::transferId) || f->has(Fields::receiverName)) return QStringLiteral("[转账]");
    if (f->has(Fields::notifType)) return noticeText(*f);
    return plainText(content);
}

QString uncutNotificationPreview(int contentType, const QString& content) {
    switch (contentType) {
        case 1:
            return QStringLiteral("[图片]");
        case 2:
            return QStringLiteral("[语音]");
        case 3:
            return QStringLiteral("[视频]");
        case 4:
            return QStringLiteral("[文件]");
        case 5: {
            const auto f = parseObject(content);
            // An object without callType passes this check and reads as a voice call; the neutral
            // label is for undecodable content or a callType that is not a number.
            if (!f || !f->numberOrAbsent(Fields::callType)) return QStringLiteral("[通话]");
            return callText(*f);
        }
        case 6:
            return QStringLiteral("[系统通知]");
        case 8:
            return QStringLiteral("[表情]");
        case 10:
            return QStringLiteral("[转账]");
        case 11:
            return QStringLiteral("[红包]");
        case 12: {
            const auto f = parseObject(content);
            if (!f || !f->textOrAbsent(Fields::title) || !f->textOrAbsent(Fields::detail))
                return QStringLiteral("[通知]");
            return noticeText(*f);
        }
        case 13:
            return cardText(content, QStringLiteral("[个人名片]"));
        case 14:
            return cardText(content, QStringLiteral("[群聊名片]"));
        case 16:
            return meetingText(content);
        default:
            return genericText(content);
    }
}

}  // namespace

// Card names, file names and notice titles are not shortened by the helpers above, so they reach
// the prefix function at full length.
QString notificationPreviewText(int contentType, const QString& content) {
    return render::previewPrefix(uncutNotificationPreview(contentType, content));
}

}  // namespace zelvora
