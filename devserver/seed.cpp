/*
 * Fills the server from one JSON object and turns text into stored QR pictures. Sections name
 * users, groups and messages by readable names, since ids exist only once the rows are made;
 * loadSeed therefore works in dependency order: users, their relations, groups, messages, then
 * moments and the wallet. Names of new groups and keys of stored messages are kept in two local
 * maps that later entries look up. Message content passes through withIds, which swaps its
 * placeholders for ids and media addresses. The first entry that cannot be resolved ends the load
 * with false and a reason in lastError.
 */
#include <qrencode.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <functional>

#include "dev_server.h"
#include "dev_server_p.h"
#include "subsystems/groups.h"

namespace zelvora {

// The wallet section of a seed (subsystems/wallet.cpp): balances, ledgers and the
// red packets that seeded messages carry.
bool loadWalletSeed(DevServer& server, DevServerPrivate& d, const QJsonObject& wallet);
// The moments section (subsystems/moments.cpp): posts with pictures, likes and comments.
bool loadMomentsSeed(DevServer& server, DevServerPrivate& d, const QJsonArray& moments);

namespace {

// Ids are made at load time, so a seed names them: "${user:alice}" and
// "${group:周末爬山群}" inside a message's content are replaced by the ids,
// "${object:trail.jpg}" by the address of that media fixture, and
// "${qrinvite:carol}" by the address of a picture of that user's invite QR
// code. An unknown name leaves `ok` false.
QString withIds(QString text, const std::function<QString(const QString&)>& userId,
                const QHash<QString, QString>& groups,
                const std::function<QString(const QString&)>& objectUrl,
                const std::function<QString(const QString&)>& inviteQrUrl, bool& ok) {
    // A placeholder of another kind, such as "${file:x}", does not match and stays in the text as
    // written.
    static const QRegularExpression ref(
        QStringLiteral(R"(\$\{(user|group|object|qrinvite):([^}]*)\})"));
    QString out;
    qsizetype at = 0;
    // Copies the text between matches and puts the id in place of the match. With "hi
    // ${user:bob}!" the match spans 3 to 14: "hi " is copied, then bob's id, and `at` becomes 14,
    // so the tail after the loop is "!". Inserted text is not scanned again.
    for (auto it = ref.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString kind = m.captured(1);
        const QString id = kind == QLatin1String("user")     ? userId(m.captured(2))
                           : kind == QLatin1String("group")  ? groups.value(m.captured(2))
                           : kind == QLatin1String("object") ? objectUrl(m.captured(2))
                                                             : inviteQrUrl(m.captured(2));
        // The flag is lowered here but not raised anywhere in this function, so the caller must
        // pass it in as true. The loop goes on after an unknown name and leaves a gap where it
        // stood.
        if (id.isEmpty()) ok = false;
        out += QStringView(text).mid(at, m.capturedStart() - at) + id;
        at = m.capturedEnd();
    }
    out += QStringView(text).mid(at);
    return out;
}

// `text` as a QR code, 8 pixels a module with a four-module margin, as PNG.
QByteArray qrPng(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // Version 0 lets the library choose the smallest symbol that holds the bytes. It returns null
    // when it cannot encode them, for example when the text is too long, and the caller then gets
    // an empty array.
    QRcode* code = QRcode_encodeString(bytes.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code) return {};
    constexpr int kScale = 8;
    constexpr int kMargin = 4;
    // The margin counts on both sides: a symbol of 21 modules gives (21 + 2 * 4) * 8 = 232 pixels.
    const int side = (code->width + 2 * kMargin) * kScale;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(0xFF);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // The lowest bit of a module's byte tells dark from light; the higher bits carry other
            // marks and must be masked off. Light modules need no work because the image starts
            // out white.
            if (!(code->data[y * code->width + x] & 1)) continue;
            // One dark module becomes an 8 by 8 black square. The module at x 0, y 0 covers pixels
            // 32 to 39 in both directions, just inside the margin.
            for (int dy = 0; dy < kScale; ++dy) {
                uchar* line = image.scanLine((y + kMargin) * kScale + dy);
                std::fill_n(line + (x + kMargin) * kScale, kScale, uchar(0));
            }
        }
    }
    // The symbol belongs to this function once encoded, so a return added above this point would
    // have to free it as well.
    QRcode_free(code);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

}  // namespace

// Returns the address of the stored picture, or an empty string when the text cannot be encoded;
// withIds reads that empty string as an unknown name.
QString DevServer::putQrPicture(const QString& text) {
    const QByteArray png = qrPng(text);
    if (png.isEmpty()) return {};
    // The key depends on the text alone, so the same text leads to the same object key at each
    // call. The first 16 hex digits of the hash keep 64 bits of it.
    const QString key =
        QStringLiteral("seed/qr-") +
        QString::fromLatin1(
            QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex().left(16)) +
        QStringLiteral(".png");
    return putObject(key, png, "image/png");
}

bool DevServer::loadSeed(const QJsonObject& seed) {
    // Returns false so that a caller can record the reason and leave in one statement.
    auto fail = [this](const QString& why) {
        d->lastError = QStringLiteral("seed: ") + why;
        return false;
    };
    // A missing or non-string value is looked up as an empty name. In the pair sections a list
    // that is too short ends up here too, because reading past the end of a QJsonArray gives an
    // undefined value.
    auto idOf = [this](const QJsonValue& name) { return userIdByName(name.toString()); };

    // A database seeded before (its first user exists) is left as it is.
    const QJsonArray users = seed.value("users").toArray();
    // The first user alone decides whether the other sections are skipped; the wallet section is
    // still handed over on this path. With an empty user list the test is passed over and the
    // sections below are loaded.
    if (!users.isEmpty() &&
        !userIdByName(users.at(0).toObject().value("username").toString()).isEmpty())
        return loadWalletSeed(*this, *d, seed.value("wallet").toObject()) ||
               fail(QStringLiteral("wallet names an unknown user or amount"));
    for (const QJsonValue& v : users) {
        const QJsonObject u = v.toObject();
        const QString name = u.value("username").toString();
        if (name.isEmpty() || u.value("password").toString().isEmpty())
            return fail(QStringLiteral("every user needs a username and a password"));
        // Reached for a name that comes twice in the list, or one already in the store although
        // the first user was new. The stored password and display name stay.
        if (!userIdByName(name).isEmpty()) continue;  // loading twice keeps the first
        addUser(name, u.value("password").toString(), u.value("displayName").toString(),
                u.value("avatarUrl").toString());
    }
    for (const QJsonValue& v : seed.value("friendships").toArray()) {
        const QJsonArray pair = v.toArray();
        const QString a = idOf(pair.at(0)), b = idOf(pair.at(1));
        if (a.isEmpty() || b.isEmpty())
            return fail(QStringLiteral("friendship names an unknown user"));
        addFriendship(a, b);
    }
    for (const QJsonValue& v : seed.value("friendRequests").toArray()) {
        const QJsonObject r = v.toObject();
        const QString a = idOf(r.value("from")), b = idOf(r.value("to"));
        if (a.isEmpty() || b.isEmpty())
            return fail(QStringLiteral("request names an unknown user"));
        addFriendRequest(a, b, r.value("message").toString());
    }
    // One-to-one conversations of users who are not (yet) friends.
    for (const QJsonValue& v : seed.value("conversations").toArray()) {
        const QJsonArray pair = v.toArray();
        const QString a = idOf(pair.at(0)), b = idOf(pair.at(1));
        // A pair that names one user twice is refused with the same message as an unknown name.
        if (a.isEmpty() || b.isEmpty() || a == b)
            return fail(QStringLiteral("conversation names an unknown user"));
        addDirectConversation(a, b);
    }
    // Official accounts and the users who follow them: [account, user] pairs.
    for (const QJsonValue& v : seed.value("officialConversations").toArray()) {
        const QJsonArray pair = v.toArray();
        const QString account = idOf(pair.at(0)), user = idOf(pair.at(1));
        if (account.isEmpty() || user.isEmpty() || account == user)
            return fail(QStringLiteral("official conversation names an unknown user"));
        addOfficialConversation(account, user);
    }
    // Name to id, for groups made during this load. A message can address just these, and when two
    // groups share a name the later one takes the entry.
    QHash<QString, QString> groups;
    for (const QJsonValue& v : seed.value("groups").toArray()) {
        const QJsonObject g = v.toObject();
        const QString owner = idOf(g.value("owner"));
        if (owner.isEmpty()) return fail(QStringLiteral("group owner is unknown"));
        QStringList members;
        // The member names are resolved before addGroup runs, so an unknown one ends the load
        // without leaving a half-filled group.
        for (const QJsonValue& m : g.value("members").toArray()) {
            const QString id = idOf(m);
            if (id.isEmpty()) return fail(QStringLiteral("group member is unknown"));
            members.append(id);
        }
        const QString groupId = addGroup(g.value("name").toString(), owner, members);
        groups.insert(g.value("name").toString(), groupId);
        // Needs the group's id, so it runs after the group is stored; idOf goes along so that
        // names resolve the same way there.
        if (!loadGroupSeedExtras(*d, groupId, g, idOf))
            return fail(QStringLiteral("group announcement or join request names an unknown user"));
    }
    // A message's "content" is its text, or an object stored as its JSON text;
    // "key" names it for a later message's "replyTo"; "recalled" stores it
    // recalled.
    QHash<QString, QString> keyed;  // key -> message id
    for (const QJsonValue& v : seed.value("messages").toArray()) {
        const QJsonObject m = v.toObject();
        const QString from = idOf(m.value("from"));
        QString conversation;
        // "group" wins when a message has both fields. For "to", both users must be known before
        // the conversation is asked for, so a bad sender does not create one.
        if (m.contains("group"))
            conversation = groups.value(m.value("group").toString());
        else if (const QString to = idOf(m.value("to")); !to.isEmpty() && !from.isEmpty())
            conversation = addDirectConversation(from, to);
        // Also refuses a group message whose sender is known but does not belong to that group.
        // The empty checks come first and keep isMember from being asked about an empty
        // conversation.
        if (from.isEmpty() || conversation.isEmpty() || !d->store.isMember(conversation, from))
            return fail(QStringLiteral("message names an unknown sender or conversation"));
        const QJsonValue body = m.value("content");
        // An object is turned into text before the placeholders are replaced, so a single pass
        // reaches strings at any depth. Content that is neither an object nor a string is stored
        // as empty text.
        QString content =
            body.isObject()
                ? QString::fromUtf8(QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact))
                : body.toString();
        bool known = true;
        content = withIds(
            content, [&](const QString& name) { return userIdByName(name); }, groups,
            [&](const QString& name) { return putMediaFixture(name); },
            [&](const QString& name) {
                // The user is checked before the picture is made. Without that, an unknown name
                // would still yield a picture and an address, and `known` would stay true.
                const QString id = userIdByName(name);
                return id.isEmpty() ? QString()
                                    : putQrPicture(QStringLiteral("zelvora://invite?=") + id);
            },
            known);
        if (!known)
            return fail(QStringLiteral("message content names an unknown user, group or object"));
        QString replyTo;
        if (m.contains("replyTo")) {
            // Keys are added after their message is stored, so a reply can point back but not
            // forward or to itself.
            replyTo = keyed.value(m.value("replyTo").toString());
            if (replyTo.isEmpty())
                return fail(QStringLiteral("replyTo names no earlier message key"));
        }
        const QJsonObject stored = d->store.insertMessage(
            conversation, from, content, m.value("contentType").toInt(0), {}, {}, replyTo);
        const QString id = stored.value("id").toString();
        // Recalling needs the id that insertMessage gives out. The key is still registered below,
        // so a later message may reply to a recalled one.
        if (m.value("recalled").toBool()) d->store.recallMessage(id);
        if (m.contains("key")) keyed.insert(m.value("key").toString(), id);
    }
    if (!loadMomentsSeed(*this, *d, seed.value("moments").toArray()))
        return fail(QStringLiteral("a moment names an unknown user or picture"));
    if (!loadWalletSeed(*this, *d, seed.value("wallet").toObject()))
        return fail(QStringLiteral("wallet names an unknown user or amount"));
    return true;
}

}  // namespace zelvora
