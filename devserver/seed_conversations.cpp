// Many conversations for one user, for benches and manual tries of long lists.

#include <QDateTime>
#include <QJsonArray>

#include "dev_server.h"
#include "dev_server_p.h"

namespace zelvora {

namespace {

const char16_t* const kSurnames[] = {u"王", u"李", u"张", u"刘", u"陈", u"杨", u"黄",
                                     u"赵", u"吴", u"周", u"徐", u"孙", u"马", u"朱",
                                     u"胡", u"郭", u"何", u"高", u"林", u"罗"};
const char16_t* const kGivenNames[] = {u"伟", u"芳", u"娜", u"敏",   u"静", u"丽", u"强",
                                       u"磊", u"军", u"洋", u"勇",   u"艳", u"杰", u"娟",
                                       u"涛", u"明", u"超", u"秀英", u"霞", u"平"};
const char16_t* const kLines[] = {
    u"在吗？",           u"好的，没问题", u"明天见",         u"收到",         u"周末有空吗",
    u"文件我发你邮箱了", u"哈哈哈",       u"晚上一起吃饭吧", u"会议改到三点", u"谢谢！"};
const char16_t* const kGroupNames[] = {u"项目讨论组", u"周末羽毛球", u"家人群",
                                       u"读书会",     u"同学聚会",   u"产品评审"};

template <std::size_t N>
QString pick(const char16_t* const (&list)[N], int i) {
    return QString::fromUtf16(list[std::size_t(i) % N]);
}

constexpr qint64 kRowSpacingMs = 41 * 60 * 1000 + 17 * 1000;  // between rows' last messages
constexpr qint64 kMessageSpacingMs = 45 * 1000;               // within a row

}  // namespace

QStringList DevServer::seedConversations(const QString& userId, int n) {
    DevStore& store = d->store;
    if (n <= 0 || store.user(userId).isEmpty()) return {};
    const DevStore::Transaction transaction(store);

    // Peers nobody signs in as, named after the user so that repeated calls add more.
    const QString prefix = QStringLiteral("seed-") + userId + '-';
    int nextPeer = 0;
    while (!store.userIdByName(prefix + QString::number(nextPeer)).isEmpty()) ++nextPeer;
    QStringList peers;
    auto newPeer = [&] {
        const int k = nextPeer++;
        // 400 distinct names before a number is needed; neighbours differ in both parts.
        QString name = pick(kSurnames, k) + pick(kGivenNames, k + k / 20);
        if (k >= 400) name += QString::number(k / 400 + 1);
        peers.append(store.createUser(prefix + QString::number(k), {}, name, {}));
        return peers.last();
    };

    const qint64 newest = d->nowMs() - 60 * 1000;
    QStringList out;
    for (int i = 0; i < n; ++i) {
        // Distinct last-message times: the list pages by them.
        qint64 last = newest - i * kRowSpacingMs;
        while (store.lastMessageTimeTaken(last)) --last;

        const bool group = i % 5 == 2;
        QString conversation;
        QStringList senders;
        if (group) {
            while (peers.size() < 2) newPeer();
            const QString a = peers.at(peers.size() - 1), b = peers.at(peers.size() - 2);
            conversation = store.createGroup(pick(kGroupNames, i / 5), userId, {a, b});
            senders = {a, userId, b};
        } else {
            const QString peer = newPeer();
            conversation = store.addFriendship(userId, peer);
            senders = {peer, userId};
        }
        // One to three messages, the last from someone else; some of a group's
        // last messages name the user or everyone.
        const int count = 1 + i % 3;
        for (int j = 0; j < count; ++j) {
            const QString sender = senders.at((count - 1 - j) % 2 == 0 ? 0 : 1);
            QJsonArray mentions;
            if (group && j == count - 1 && i % 15 == 2) mentions.append(userId);
            if (group && j == count - 1 && i % 15 == 7) mentions.append(QStringLiteral("all"));
            QString text = pick(kLines, i + j);
            if (!mentions.isEmpty())
                text = QStringLiteral("@") +
                       (mentions.first() == QStringLiteral("all")
                            ? QStringLiteral("所有人")
                            : store.user(userId).value("displayName").toString()) +
                       ' ' + text;
            store.insertMessage(conversation, sender, text, 0, {}, mentions, {},
                                last - (count - 1 - j) * kMessageSpacingMs);
        }
        store.setConversationTimes(conversation, last - count * kMessageSpacingMs, last);
        // Every third row (and every row that names the user) stays unread.
        const bool unread = i % 3 == 0 || (group && (i % 15 == 2 || i % 15 == 7));
        if (!unread) store.raiseReadPoint(conversation, userId, count, nullptr);
        if (i % 7 == 4) store.setMemberFlag(conversation, userId, QStringLiteral("muted"), 1);
        if (i % 10 == 1 && i < 40)
            store.setMemberFlag(conversation, userId, QStringLiteral("pinned"), 1);
        out.append(conversation);
    }
    return out;
}

}  // namespace zelvora
