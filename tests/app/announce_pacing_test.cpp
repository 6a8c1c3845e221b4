// Announcements paced to one per conversation and second, against the
// devserver and a real store: the pacer on its own (what it announces and
// when), and a burst through the banner and the desktop notifications.
#include <QCoroTimer>
#include <QElapsedTimer>
#include <chrono>

#include "app/announce_fixture.h"
#include "app/announce_pacer.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

// The fixture's clock with the pacer's second and mute check shortened.
class PacingClock : public ManualClock {
public:
    PacingClock() : ManualClock(1'700'000'000'000, 1) {}
    int delayMs(int nominalMs) const override {
        if (nominalMs == AnnouncePacer::kWindowMs) return kWindowMs;
        if (nominalMs == AnnouncePacer::kCheckMs) return 30;
        return nominalMs;
    }
    static constexpr int kWindowMs = 300;
};

// How long the slow announcements of one test take to show.
constexpr int kShowingMs = 200;

struct Shown {
    QString conversation;
    QString text;
    qint64 atMs;
};

class AnnouncePacing : public AnnounceFixture {
protected:
    void SetUp() override {
        AnnounceFixture::SetUp();
        Clock::setCurrent(&pacingClock);
        since.start();
    }

    // A pacer over the session's store that records what it announces.
    std::unique_ptr<AnnouncePacer> makePacer() {
        return std::make_unique<AnnouncePacer>(
            [this] { return db; },
            [this](const QString& conversationId, const QJsonObject& data) -> QCoro::Task<void> {
                announced.append(
                    {conversationId, data.value("content").toString(), since.elapsed()});
                co_return;
            });
    }
    static QJsonObject content(const QString& text) { return QJsonObject{{"content", text}}; }
    QStringList texts() const {
        QStringList out;
        for (const Shown& s : announced) out << s.conversation + ":" + s.text;
        return out;
    }
    void setMuted(const QString& conversationId, bool muted) {
        store::Conversation values;
        values.id = conversationId;
        values.muted = muted;
        await(db->conversations().updateConversation(values));
    }
    // Two announcements of one conversation are a second (here shortened) apart.
    template <typename List>
    static void expectPaced(const List& shown) {
        QHash<QString, qint64> last;
        for (const auto& s : shown) {
            if (last.contains(s.conversation)) {
                EXPECT_GE(s.atMs - last.value(s.conversation), PacingClock::kWindowMs - 5)
                    << qPrintable(s.conversation + " " + s.text);
            }
            last.insert(s.conversation, s.atMs);
        }
    }

    PacingClock pacingClock;
    QElapsedTimer since;
    QList<Shown> announced;
};

}  // namespace

TEST_F(AnnouncePacing, TheFirstAtOnceThenTheNewestOnceASecond) {
    auto pacer = makePacer();
    for (int i = 1; i <= 50; ++i) pacer->offer(direct, content(QStringLiteral("a%1").arg(i)));
    pacer->offer(group, content("b1"));
    // Quiet conversations: their first message at once, each on its own.
    EXPECT_EQ(texts(), (QStringList{direct + ":a1", group + ":b1"}));
    ASSERT_TRUE(waitUntil([&] { return announced.size() == 3; }, 10'000))
        << qPrintable(texts().join(' '));
    EXPECT_EQ(texts().last(), direct + ":a50");
    // Nothing more came: the conversations are quiet again, and the next
    // message is announced at once.
    ASSERT_TRUE(
        waitUntil([&] { return !pacer->isPacing(direct) && !pacer->isPacing(group); }, 10'000));
    EXPECT_EQ(announced.size(), 3);
    pacer->offer(direct, content("a51"));
    EXPECT_EQ(texts().last(), direct + ":a51");
    expectPaced(announced);
}

TEST_F(AnnouncePacing, TheSecondBeginsOnceTheAnnouncementIsShown) {
    // An announcement that takes its time (a slow store lookup, a slow daemon).
    QList<qint64> doneAt;
    auto pacer = std::make_unique<AnnouncePacer>(
        [this] { return db; },
        [&](const QString& conversationId, const QJsonObject& data) -> QCoro::Task<void> {
            announced.append({conversationId, data.value("content").toString(), since.elapsed()});
            co_await QCoro::sleepFor(std::chrono::milliseconds(kShowingMs));
            doneAt.append(since.elapsed());
        });
    pacer->offer(direct, content("a1"));
    pacer->offer(direct, content("a2"));
    ASSERT_TRUE(waitUntil([&] { return announced.size() == 2; }, 10'000));
    // The next one a whole second (here shortened) after the first was shown.
    ASSERT_FALSE(doneAt.isEmpty());
    EXPECT_GE(announced[1].atMs - doneAt[0], PacingClock::kWindowMs - 5);
    ASSERT_TRUE(waitUntil([&] { return doneAt.size() == 2; }, 10'000));
}

TEST_F(AnnouncePacing, AMessageThatCameWhileMutedIsNotKept) {
    auto pacer = makePacer();
    pacer->offer(direct, content("a1"));
    setMuted(direct, true);
    pacer->offer(direct, content("muted"));
    // Unmuted again before its second is over: it was muted when it came.
    ASSERT_TRUE(waitUntil([&] { return pacer->uncheckedCount() == 0; }, 10'000));
    setMuted(direct, false);
    ASSERT_TRUE(waitUntil([&] { return !pacer->isPacing(direct); }, 10'000));
    EXPECT_EQ(texts(), (QStringList{direct + ":a1"}));

    // One that came unmuted is kept although a muted one came after it.
    pacer->offer(direct, content("a2"));
    pacer->offer(direct, content("kept"));
    ASSERT_TRUE(waitUntil([&] { return pacer->uncheckedCount() == 0; }, 10'000));
    setMuted(direct, true);
    pacer->offer(direct, content("muted too"));
    ASSERT_TRUE(waitUntil([&] { return !pacer->isPacing(direct); }, 10'000));
    EXPECT_EQ(texts(), (QStringList{direct + ":a1", direct + ":a2", direct + ":kept"}));
}

TEST_F(AnnouncePacing, ClearForgetsWhatIsHeld) {
    auto pacer = makePacer();
    pacer->offer(direct, content("a1"));
    pacer->offer(direct, content("a2"));
    pacer->clear();
    EXPECT_FALSE(pacer->isPacing(direct));
    pump(PacingClock::kWindowMs * 2);
    EXPECT_EQ(texts(), (QStringList{direct + ":a1"}));
    pacer->offer(direct, content("a3"));
    EXPECT_EQ(texts().last(), direct + ":a3");
}

TEST_F(AnnouncePacing, ABurstShowsItsFirstAndItsNewestMessage) {
    background();
    QList<Shown> banners_, notified;
    QObject::connect(banners.get(), &MessageBannerService::bannerShown, [&](MessageBanner* b) {
        banners_.append({b->content().title, b->content().preview, since.elapsed()});
    });
    QObject::connect(notifications.get(), &DesktopNotificationService::notificationShown,
                     [&](int, const QString&, const QString& body, const QString& c) {
                         notified.append({c, body, since.elapsed()});
                     });
    const int n = 300;
    for (int i = 0; i < n; ++i)
        push(newMessage(direct, {{"content", QStringLiteral("第%1条").arg(i)}}));
    ASSERT_TRUE(waitUntil([&] { return received.size() == n; }, 30'000)) << received.size();
    ASSERT_TRUE(waitUntil(
        [&] {
            return !banners_.isEmpty() && banners_.last().text == QStringLiteral("第299条") &&
                   !notified.isEmpty() && notified.last().text == QStringLiteral("第299条");
        },
        10'000));
    EXPECT_EQ(banners_.first().text, QStringLiteral("第0条"));
    EXPECT_EQ(notified.first().text, QStringLiteral("第0条"));
    // A few, each a second (here shortened) after the one before.
    EXPECT_LT(banners_.size(), 30);
    EXPECT_LT(notified.size(), 30);
    expectPaced(banners_);
    expectPaced(notified);
    for (const Shown& s : notified) EXPECT_EQ(s.conversation, direct);

    // Held while the conversation was opened: announced by neither.
    const qsizetype shownBanners = banners_.size();
    const qsizetype shownNotes = notified.size();
    ASSERT_TRUE(waitUntil([&] { return banners->currentBanner() == nullptr; }, 10'000));
    // Opened as soon as the message is in (after both announcers took it).
    const QMetaObject::Connection opening =
        QObject::connect(sync, &sync::SyncService::messageEvents, [&](const QJsonObject& f) {
            if (f.value("data").toObject().value("content").toString() == QStringLiteral("打开后"))
                sync->setActiveConversationId(direct);
        });
    push(newMessage(direct, {{"content", "前一条"}}));
    push(newMessage(direct, {{"content", "打开后"}}));
    ASSERT_TRUE(waitUntil([&] { return received.contains(QStringLiteral("打开后")); }));
    QObject::disconnect(opening);
    pump(PacingClock::kWindowMs * 3);
    for (const Shown& s : banners_.mid(shownBanners)) EXPECT_NE(s.text, QStringLiteral("打开后"));
    for (const Shown& s : notified.mid(shownNotes)) EXPECT_NE(s.text, QStringLiteral("打开后"));
    sync->setActiveConversationId(QString());
}
