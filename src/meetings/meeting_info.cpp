/*
 * Turns the JSON answer to a join into a MeetingInfo, for a join from a card and for one from the
 * home page. Both readers pull their fields through an InfoFieldReader, whose flag drops at the
 * first value of a wrong type while reading goes on. The flag ends up in MeetingRead::ok, so check
 * it before using info, which may be only partly filled.
 */
#include "meetings/meeting_info.h"

namespace zelvora::meetings {
namespace {

// One field read: absent (or null) gives the fallback, a value of another
// JSON type fails the whole read.
struct InfoFieldReader {
    // Never set back to true, so each read needs a fresh reader.
    bool ok = true;

    QString text(const QJsonObject& o, const char* key, const QString& fallback) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) return fallback;
        if (!v.isString()) {
            ok = false;
            return fallback;
        }
        // An empty string counts as a value and does not bring in the fallback.
        return v.toString();
    }
    std::optional<QString> optText(const QJsonObject& o, const char* key) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) return std::nullopt;
        if (!v.isString()) {
            ok = false;
            return std::nullopt;
        }
        return v.toString();
    }
    std::optional<qint64> optNumber(const QJsonObject& o, const char* key) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) return std::nullopt;
        if (!v.isDouble()) {
            ok = false;
            return std::nullopt;
        }
        return qint64(v.toDouble());  // any number kind, truncated
    }
    qint64 number(const QJsonObject& o, const char* key) { return optNumber(o, key).value_or(0); }
    std::optional<bool> optFlag(const QJsonObject& o, const char* key) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) return std::nullopt;
        if (!v.isBool()) {
            ok = false;
            return std::nullopt;
        }
        return v.toBool();
    }
    bool locked(const QJsonObject& o) {
        // "locked" is read only when "isLocked" gives no value.
        if (const auto a = optFlag(o, "isLocked")) return *a;
        return optFlag(o, "locked").value_or(false);
    }
};

}  // namespace

QString MeetingInfo::toString() const {
    // userSig is left out of the text. The single arg() call fills the places in one pass, so a
    // title containing "%4" is not expanded.
    return QStringLiteral("MeetingInfo(id=%1, code=%2, title=%3, roomId=%4, type=%5, isCreator=%6)")
        .arg(id, code, title, QString::number(roomId), QString::number(type),
             isCreator ? QStringLiteral("true") : QStringLiteral("false"));
}

bool isCreatorFrom(const QString& creatorId, const QString& myUserId) {
    // Without the empty check, two unknown ids would match and make the user the creator.
    return !creatorId.isEmpty() && creatorId == myUserId;
}

MeetingRead readCardJoin(const QJsonObject& card, const QJsonObject& data,
                         const QString& myUserId) {
    InfoFieldReader r;
    MeetingRead out;
    MeetingInfo& m = out.info;
    m.id = r.text(card, "meetingId", QString());
    // The argument of value_or is evaluated in any case, so a card code of a wrong type fails the
    // read even when data has a good one.
    m.code = r.optText(data, "meetingCode").value_or(r.text(card, "meetingCode", QString()));
    m.title = r.optText(data, "title").value_or(r.text(card, "title", QString()));
    m.roomId = r.number(data, "roomId");
    m.type = int(r.number(data, "type"));
    m.sdkAppId = r.number(data, "sdkAppId");
    m.userSig = r.text(data, "userSig", QString());
    m.isLocked = r.locked(data);
    m.isCreator = isCreatorFrom(r.text(data, "creatorId", QString()), myUserId);
    out.ok = r.ok;
    return out;
}

MeetingRead readHomeJoin(const QJsonObject& data, const QString& myUserId,
                         std::optional<bool> isCreator) {
    InfoFieldReader r;
    MeetingRead out;
    MeetingInfo& m = out.info;
    const QJsonValue nested = data.value(QStringLiteral("meeting"));
    // Without a nested object the fields are taken from data itself; a "meeting" of another type
    // is not an error.
    const QJsonObject meeting = nested.isObject() ? nested.toObject() : data;
    m.id = r.optText(meeting, "meetingId").value_or(r.text(meeting, "id", QString()));
    m.code = r.text(meeting, "meetingCode", QString());
    m.title = r.text(meeting, "title", QString());
    m.roomId = r.number(meeting, "roomId");
    m.type = int(r.number(meeting, "type"));
    // The outer object wins for the signature and the app id, then the meeting.
    m.userSig = r.optText(data, "userSig").value_or(r.text(meeting, "userSig", QString()));
    m.sdkAppId = r.optNumber(data, "sdkAppId").value_or(r.number(meeting, "sdkAppId"));
    m.isLocked = r.locked(meeting);
    // When the caller already knows the answer, creatorId is not read and cannot fail the read.
    m.isCreator =
        isCreator ? *isCreator : isCreatorFrom(r.text(meeting, "creatorId", QString()), myUserId);
    out.ok = r.ok;
    return out;
}

}  // namespace zelvora::meetings
