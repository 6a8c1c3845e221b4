/*
 * Reads posts and their parts from JSON and from cached rows, and writes them back as JSON; bad
 * input yields an error text instead of a half-filled record. Each reader pulls its fields through
 * typed helpers, and MOMENT_TRY returns at the first failure, so one bad like fails its post and,
 * through momentsFromJson, the whole list. Cached rows parse their text columns and then share
 * readList with the network path. Strictness differs by level: the parts insist on their main
 * fields, while Moment::fromJson gives absent ones a default.
 */
#include "moments/moment_records.h"

#include <QJsonDocument>
#include <QMetaType>
#include <algorithm>

namespace zelvora::moments {
namespace {

using Fail = tl::unexpected<QString>;

QString typeError(const QString& key, const char* want) {
    return QStringLiteral("type error: \"%1\" is not %2").arg(key, QLatin1String(want));
}

// QJsonObject::value gives Undefined for a missing key, so a missing field and an explicit null
// are treated alike wherever this is asked.
bool absentOrNull(const QJsonValue& v) {
    return v.isUndefined() || v.isNull();
}

// A number Qt read as an integer: 5 is one, 5.0 and 1.7e12 are not.
bool isJsonInteger(const QJsonValue& v) {
    // isDouble holds for integers as well; the variant's type is what tells the two apart.
    return v.isDouble() && v.toVariant().typeId() == QMetaType::LongLong;
}

// Checks the type alone: an empty text passes, while a missing key, null or a number fails.
tl::expected<QString, QString> requiredText(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    if (!v.isString()) return Fail(typeError(key, "a text"));
    return v.toString();
}

tl::expected<qint64, QString> requiredInteger(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    if (!isJsonInteger(v)) return Fail(typeError(key, "an integer"));
    // Reads the stored 64-bit integer directly, so values above 2^53 keep their last digits, which
    // a detour through double could lose.
    return v.toInteger();
}

// Text or null; null and absent give `fallback`.
tl::expected<QString, QString> optionalText(const QJsonObject& o, const QString& key,
                                            const QString& fallback = {}) {
    const QJsonValue v = o.value(key);
    if (absentOrNull(v)) return fallback;
    if (!v.isString()) return Fail(typeError(key, "a text"));
    return v.toString();
}

// Keeps "not given" apart from an empty text: null gives nullopt, "" gives a set but empty value.
tl::expected<std::optional<QString>, QString> maybeText(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    if (absentOrNull(v)) return std::optional<QString>();
    if (!v.isString()) return Fail(typeError(key, "a text"));
    return std::optional<QString>(v.toString());
}

// Takes integers too, so a latitude sent as 5 reads as 5.0.
tl::expected<std::optional<double>, QString> maybeNumber(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    if (absentOrNull(v)) return std::optional<double>();
    if (!v.isDouble()) return Fail(typeError(key, "a number"));
    return std::optional<double>(v.toDouble());
}

// Needs a static T::fromJson that returns tl::expected with a QString error. Absent or null reads
// as an empty list, but a null inside the list is an error, since each element has to be a map.
template <typename T>
tl::expected<QList<T>, QString> readList(const QJsonValue& v, const QString& key) {
    QList<T> out;
    if (absentOrNull(v)) return out;
    if (!v.isArray()) return Fail(typeError(key, "a list"));
    const QJsonArray list = v.toArray();
    out.reserve(list.size());
    for (const QJsonValue& element : list) {
        if (!element.isObject()) return Fail(typeError(key, "a list of maps"));
        auto item = T::fromJson(element.toObject());
        // Passes the element's own error on, so a like without its id reports "id" and not
        // "likes".
        if (!item) return Fail(item.error());
        out.append(std::move(*item));
    }
    return out;
}

template <typename T>
QJsonArray writeList(const QList<T>& items) {
    QJsonArray out;
    for (const T& item : items) out.append(item.toJson());
    return out;
}

// Writes an explicit null, so the key is present in the output even when there is no value.
QJsonValue textOrNull(const std::optional<QString>& v) {
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

// Evaluates expr once, then either returns its error from the enclosing function or declares var
// with the moved-out value. That function must return a tl::expected with a QString error. It
// expands to several statements and two declarations, so it cannot be the body of an if without
// braces, and var must be new in its scope.
#define MOMENT_TRY(var, expr)                             \
    auto var##_result = (expr);                           \
    if (!var##_result) return Fail(var##_result.error()); \
    auto var = std::move(*var##_result)

// A cache column holding a JSON list of one part's maps; null reads as "[]".
template <typename T>
tl::expected<QList<T>, QString> cachedList(const QVariantMap& row, const QString& column) {
    const QVariant v = row.value(column);
    if (!v.isValid() || v.isNull()) return QList<T>();
    // Asks for the exact type, as QVariant would otherwise convert a number or a byte array to
    // text without complaint.
    if (v.typeId() != QMetaType::QString) return Fail(typeError(column, "a text"));
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(v.toString().toUtf8(), &error);
    // An empty text is not valid JSON and fails here, unlike null, and so does a lone object such
    // as {}.
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return Fail(typeError(column, "a JSON list"));
    // Hands the column name on as the key, so a list with a wrong element is reported as, say,
    // "likes_json".
    return readList<T>(QJsonValue(doc.array()), column);
}

// `required` decides just what null or a missing column means: an error, or `fallback`. A value of
// another type fails either way.
tl::expected<QString, QString> cachedText(const QVariantMap& row, const QString& column,
                                          bool required, const QString& fallback = {}) {
    const QVariant v = row.value(column);
    if (!v.isValid() || v.isNull()) {
        if (required) return Fail(typeError(column, "a text"));
        return fallback;
    }
    if (v.typeId() != QMetaType::QString) return Fail(typeError(column, "a text"));
    return v.toString();
}

}  // namespace

tl::expected<MomentMedia, QString> MomentMedia::fromJson(const QJsonObject& o) {
    MOMENT_TRY(url, requiredText(o, QStringLiteral("url")));
    MOMENT_TRY(type, requiredText(o, QStringLiteral("type")));
    MOMENT_TRY(sortOrder, requiredInteger(o, QStringLiteral("sortOrder")));
    MOMENT_TRY(thumbnail, maybeText(o, QStringLiteral("thumbnailUrl")));
    return MomentMedia{url, type, sortOrder, thumbnail};
}

QJsonObject MomentMedia::toJson() const {
    QJsonObject o{{QStringLiteral("url"), url},
                  {QStringLiteral("type"), type},
                  {QStringLiteral("sortOrder"), sortOrder}};
    // Left out when unset, whereas a comment's reply fields are written as null; maybeText reads
    // both forms the same way.
    if (thumbnailUrl) o.insert(QStringLiteral("thumbnailUrl"), *thumbnailUrl);
    return o;
}

tl::expected<MomentLike, QString> MomentLike::fromJson(const QJsonObject& o) {
    MOMENT_TRY(id, requiredText(o, QStringLiteral("id")));
    MOMENT_TRY(userId, requiredText(o, QStringLiteral("userId")));
    MOMENT_TRY(name, requiredText(o, QStringLiteral("userDisplayName")));
    MOMENT_TRY(createdAt, requiredInteger(o, QStringLiteral("createdAt")));
    return MomentLike{id, userId, name, createdAt};
}

QJsonObject MomentLike::toJson() const {
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("userId"), userId},
                       {QStringLiteral("userDisplayName"), userDisplayName},
                       {QStringLiteral("createdAt"), createdAt}};
}

tl::expected<MomentComment, QString> MomentComment::fromJson(const QJsonObject& o) {
    MOMENT_TRY(id, requiredText(o, QStringLiteral("id")));
    MOMENT_TRY(userId, requiredText(o, QStringLiteral("userId")));
    MOMENT_TRY(name, requiredText(o, QStringLiteral("userDisplayName")));
    MOMENT_TRY(replyTo, maybeText(o, QStringLiteral("replyToUserId")));
    MOMENT_TRY(replyToName, maybeText(o, QStringLiteral("replyToUserDisplayName")));
    MOMENT_TRY(content, requiredText(o, QStringLiteral("content")));
    MOMENT_TRY(createdAt, requiredInteger(o, QStringLiteral("createdAt")));
    // Filled by position, so the order must follow the struct's fields. Several neighbours are
    // texts, and swapping two of them would still compile.
    return MomentComment{id, userId, name, replyTo, replyToName, content, createdAt};
}

QJsonObject MomentComment::toJson() const {
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("userId"), userId},
        {QStringLiteral("userDisplayName"), userDisplayName},
        {QStringLiteral("replyToUserId"), textOrNull(replyToUserId)},
        {QStringLiteral("replyToUserDisplayName"), textOrNull(replyToUserDisplayName)},
        {QStringLiteral("content"), content},
        {QStringLiteral("createdAt"), createdAt}};
}

// Just the name is required. The coordinates are read independently, so code that uses them has to
// test both.
tl::expected<MomentLocation, QString> MomentLocation::fromJson(const QJsonObject& o) {
    MOMENT_TRY(name, requiredText(o, QStringLiteral("name")));
    MOMENT_TRY(address, maybeText(o, QStringLiteral("address")));
    MOMENT_TRY(latitude, maybeNumber(o, QStringLiteral("latitude")));
    MOMENT_TRY(longitude, maybeNumber(o, QStringLiteral("longitude")));
    return MomentLocation{name, address, latitude, longitude};
}

tl::expected<Moment, QString> Moment::fromJson(const QJsonObject& o) {
    Moment m;
    MOMENT_TRY(id, optionalText(o, QStringLiteral("id")));
    MOMENT_TRY(userId, optionalText(o, QStringLiteral("userId")));
    MOMENT_TRY(avatar, optionalText(o, QStringLiteral("userAvatarUrl")));
    MOMENT_TRY(name, optionalText(o, QStringLiteral("userDisplayName")));
    MOMENT_TRY(content, optionalText(o, QStringLiteral("content")));
    // A missing or null visibility counts as "PUBLIC"; an empty or unknown text is kept as it
    // came.
    MOMENT_TRY(visibility,
               optionalText(o, QStringLiteral("visibilityType"), QStringLiteral("PUBLIC")));
    m.id = id;
    m.userId = userId;
    m.userAvatarUrl = avatar;
    m.userDisplayName = name;
    m.content = content;
    m.visibilityType = visibility;
    const QJsonValue location = o.value(QStringLiteral("location"));
    // Without a place m.location keeps its initial value. A place that is there but malformed
    // fails the post instead of being dropped.
    if (!absentOrNull(location)) {
        if (!location.isObject()) return Fail(typeError(QStringLiteral("location"), "a map"));
        MOMENT_TRY(place, MomentLocation::fromJson(location.toObject()));
        m.location = place;
    }
    const QJsonValue createdAt = o.value(QStringLiteral("createdAt"));
    if (!absentOrNull(createdAt)) {
        // Absent or null leaves the initial value, but a fraction or a text is an error, so a
        // wrong time cannot slip in as a default.
        if (!isJsonInteger(createdAt))
            return Fail(typeError(QStringLiteral("createdAt"), "an integer"));
        m.createdAt = createdAt.toInteger();
    }
    MOMENT_TRY(medias,
               readList<MomentMedia>(o.value(QStringLiteral("medias")), QStringLiteral("medias")));
    MOMENT_TRY(likes,
               readList<MomentLike>(o.value(QStringLiteral("likes")), QStringLiteral("likes")));
    MOMENT_TRY(comments, readList<MomentComment>(o.value(QStringLiteral("comments")),
                                                 QStringLiteral("comments")));
    // Oldest first, whatever order the server sent. The stable sort keeps comments with equal
    // times as received: times 30, 10, 10 become 10, 10, 30 with the two tens in their old order.
    // fromCacheRow does not sort and returns the order held in the column.
    std::stable_sort(
        comments.begin(), comments.end(),
        [](const MomentComment& a, const MomentComment& b) { return a.createdAt < b.createdAt; });
    m.medias = std::move(medias);
    m.likes = std::move(likes);
    m.comments = std::move(comments);
    return m;
}

QJsonObject Moment::toJson() const {
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("userId"), userId},
                       {QStringLiteral("userAvatarUrl"), userAvatarUrl},
                       {QStringLiteral("userDisplayName"), userDisplayName},
                       {QStringLiteral("content"), content},
                       {QStringLiteral("visibilityType"), visibilityType},
                       {QStringLiteral("createdAt"), createdAt},
                       {QStringLiteral("medias"), writeList(medias)},
                       {QStringLiteral("likes"), writeList(likes)},
                       {QStringLiteral("comments"), writeList(comments)}};
}

// Stricter than fromJson about identity: a row without id or user_id is an error, where fromJson
// would give empty texts. The other columns may be null.
tl::expected<Moment, QString> Moment::fromCacheRow(const QVariantMap& row) {
    Moment m;
    MOMENT_TRY(id, cachedText(row, QStringLiteral("id"), true));
    MOMENT_TRY(userId, cachedText(row, QStringLiteral("user_id"), true));
    MOMENT_TRY(avatar, cachedText(row, QStringLiteral("user_avatar_url"), false));
    MOMENT_TRY(name, cachedText(row, QStringLiteral("user_display_name"), false));
    MOMENT_TRY(content, cachedText(row, QStringLiteral("content"), false));
    MOMENT_TRY(visibility,
               cachedText(row, QStringLiteral("visibility_type"), false, QStringLiteral("PUBLIC")));
    const QVariant createdAt = row.value(QStringLiteral("created_at"));
    if (createdAt.isValid() && !createdAt.isNull()) {
        // Checked by hand because toLongLong would also accept a text such as "12" or round a
        // fraction. Signed and unsigned integers of both sizes pass.
        const int t = createdAt.typeId();
        if (t != QMetaType::LongLong && t != QMetaType::Int && t != QMetaType::ULongLong &&
            t != QMetaType::UInt)
            return Fail(typeError(QStringLiteral("created_at"), "an integer"));
        m.createdAt = createdAt.toLongLong();
    }
    MOMENT_TRY(medias, cachedList<MomentMedia>(row, QStringLiteral("medias_json")));
    MOMENT_TRY(likes, cachedList<MomentLike>(row, QStringLiteral("likes_json")));
    MOMENT_TRY(comments, cachedList<MomentComment>(row, QStringLiteral("comments_json")));
    m.id = id;
    m.userId = userId;
    m.userAvatarUrl = avatar;
    m.userDisplayName = name;
    m.content = content;
    m.visibilityType = visibility;
    m.medias = std::move(medias);
    m.likes = std::move(likes);
    m.comments = std::move(comments);
    return m;
}

// Copies the post and replaces just the lists that are given: nullopt keeps the present one, an
// empty list clears it. New comments are taken in the order passed, without sorting, so a caller
// that adds one chooses its place.
Moment Moment::withInteractions(std::optional<QList<MomentLike>> newLikes,
                                std::optional<QList<MomentComment>> newComments) const {
    Moment copy = *this;
    if (newLikes) copy.likes = std::move(*newLikes);
    if (newComments) copy.comments = std::move(*newComments);
    return copy;
}

tl::expected<QList<Moment>, QString> momentsFromJson(const QJsonArray& list) {
    QList<Moment> out;
    out.reserve(list.size());
    for (const QJsonValue& element : list) {
        // The array has no key of its own, so the message uses the fixed name "moments". An empty
        // array is no error and gives an empty list.
        if (!element.isObject())
            return Fail(typeError(QStringLiteral("moments"), "a list of maps"));
        MOMENT_TRY(m, Moment::fromJson(element.toObject()));
        out.append(std::move(m));
    }
    return out;
}

#undef MOMENT_TRY

}  // namespace zelvora::moments
