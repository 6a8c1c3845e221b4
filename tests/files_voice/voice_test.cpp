// Voice player and cache, the voice bubble and speech-to-text: the cache
// against the devserver (one download per address, part files, stalls),
// the player's states over a fake audio, a real AAC file played to its end,
// the bubble's width, dot and transcript, and the transcription route.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "dev_server.h"
#include "media/media_support.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "render/bubble_layout.h"
#include "render/menu_ports.h"
#include "render/message_bubble.h"
#include "render/message_content_builder.h"
#include "render/speech_to_text.h"
#include "render/voice_bubble.h"
#include "render/voice_player.h"
#include "store/database_service.h"
#include "store/message_dao.h"
#include "store/records/message.h"
#include "subsystems/asr.h"
#include "support/async.h"
#include "ui/tokens.h"

using namespace zelvora;
using namespace zelvora::render;
using namespace zelvora::test;

namespace {

// Audio that does what it is told and reports what a test makes it report.
class FakeVoiceAudio : public VoiceAudio {
public:
    // The address is noted before the refusal, so sources also lists the refused ones. A refusal
    // writes the reason through error without a null check, so the caller must pass a string.
    bool setSource(const QUrl& source, QString* error) override {
        sources << source;
        if (refuse) {
            *error = QStringLiteral("refused");
            return false;
        }
        position = 0;
        return true;
    }
    void play() override { playing = true; }
    void pause() override { playing = false; }
    void stop() override { playing = false; }
    // Emits no positionChanged, so a new progress seen after a seek comes from the player and not
    // from this fake.
    void seek(qint64 ms) override {
        position = ms;
        seeks << ms;
    }
    qint64 durationMs() const override { return duration; }
    bool isPlaying() const override { return playing; }

    // Reports the position whether or not the audio plays. With the default duration,
    // advanceTo(500) stands for 500 / 2000, a progress of 0.25.
    void advanceTo(qint64 ms) {
        position = ms;
        Q_EMIT positionChanged(ms);
    }
    // playing is cleared before the signal, so a slot that asks isPlaying() already sees stopped
    // audio, as at a real end.
    void finish() {
        playing = false;
        Q_EMIT completed();
    }

    QList<QUrl> sources;
    QList<qint64> seeks;
    qint64 duration = 2000;
    qint64 position = 0;
    bool playing = false;
    bool refuse = false;
};

// Gives each test its own server, cache folder and player over a fake audio. The player is
// declared after the folder and the server, so it is destroyed before them.
class VoiceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        server.start(0);
        player = std::make_unique<VoicePlayer>(
            [this] {
                auto a = std::make_unique<FakeVoiceAudio>();
                // The player owns the audio; the fixture keeps a bare pointer to drive it. The
                // pointer is null until the player first calls this factory, so tests start a
                // playback before they use it.
                audio = a.get();
                return a;
            },
            dir.path() + "/voice_cache");
    }
    QList<VoicePlaybackState> record() {
        QList<VoicePlaybackState> seen;
        // The states go to the fixture's member, which tests can read and clear at any point. A
        // second call would connect again and list each state twice.
        QObject::connect(player.get(), &VoicePlayer::stateChanged, player.get(),
                         [this](const VoicePlaybackState& s) { states << s; });
        return seen;
    }
    // Stores the bytes on the server and returns their address. The default 2000 bytes are the
    // size the cache test expects to find on disk.
    QString voiceUrl(const QString& key, const QByteArray& bytes = QByteArray(2000, 'v')) {
        return server.putObject(key, bytes, "audio/aac");
    }

    QTemporaryDir dir;
    DevServer server;
    std::unique_ptr<VoicePlayer> player;
    FakeVoiceAudio* audio = nullptr;
    QList<VoicePlaybackState> states;
};

TEST_F(VoiceFixture, CacheFetchesOncePerAddress) {
    const QString url = voiceUrl("v/one.m4a");
    // Both calls are made before either is awaited, so the second arrives while the first may
    // still be loading. They must share one download, which the count of GETs below proves.
    auto a = player->cacheVoiceFile(url);
    auto b = player->cacheVoiceFile(url);
    const std::optional<QString> pa = await(std::move(a));
    const std::optional<QString> pb = await(std::move(b));
    ASSERT_TRUE(pa && pb);
    EXPECT_EQ(*pa, *pb);
    EXPECT_EQ(*pa, VoicePlayer::cachePathFor(dir.path() + "/voice_cache", url));
    EXPECT_TRUE(pa->endsWith(".m4a"));
    EXPECT_EQ(objectGets(server, "v/one.m4a"), 1);
    EXPECT_EQ(QFileInfo(*pa).size(), 2000);

    // A new player (a restart) finds the file; an empty one is fetched again.
    const QString other = voiceUrl("v/two");
    // An address without an extension gets .aac, while the .m4a above was kept from its address.
    EXPECT_TRUE(VoicePlayer::cachePathFor("x", other).endsWith(".aac"));
    QDir().mkpath(dir.path() + "/voice_cache");
    QFile empty(VoicePlayer::cachePathFor(dir.path() + "/voice_cache", other));
    // Opening for writing and closing at once leaves a file of 0 bytes exactly where the cache
    // will look, as if an earlier write had come to nothing.
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    // The audio factory is left empty because this player just caches and plays nothing.
    VoicePlayer again({}, dir.path() + "/voice_cache");
    EXPECT_EQ(await(again.cacheVoiceFile(url)), pa);
    // The count is still 1, so the second player took the file from disk.
    EXPECT_EQ(objectGets(server, "v/one.m4a"), 1);
    ASSERT_TRUE(await(again.cacheVoiceFile(other)));
    EXPECT_EQ(objectGets(server, "v/two"), 1);
    EXPECT_EQ(QFileInfo(empty.fileName()).size(), 2000);
}

TEST_F(VoiceFixture, FailedDownloadsLeaveNothingBehind) {
    const QString folder = dir.path() + "/voice_cache";
    // 404.
    const QString missing = voiceUrl("v/here").replace("v/here", "v/gone");
    // The address keeps the server's host and port but names an object that was not stored.
    EXPECT_FALSE(await(player->cacheVoiceFile(missing)));
    // Cut off: a length promised and never delivered.
    RawServer cut("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\nshort");
    // The header promises 5000 bytes and the body has 5, so a size check or the early close has to
    // turn this into a failure.
    EXPECT_FALSE(await(player->cacheVoiceFile(cut.url("/cut.aac"))));
    // An error page with a body.
    server.failNextRequests(1, 500, "/objects/v/err", "server error page");
    const QString err = voiceUrl("v/err");
    EXPECT_FALSE(await(player->cacheVoiceFile(err)));
    // Part files would show up here as well. A folder that was never made also gives an empty
    // list, so the check holds in both cases.
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty())
        << QDir(folder).entryList(QDir::Files).join(",").toStdString();
    // The failed address is fetched again next time.
    ASSERT_TRUE(await(player->cacheVoiceFile(err)));
}

TEST_F(VoiceFixture, AStalledDownloadEndsAndTheAddressIsFreedAgain) {
    ManualClock clock(1'700'000'000'000, 1000);  // 30 s become 30 ms
    // The clock lives on the stack and is installed by address, so it has to be taken out before
    // the test returns. The checks until then are EXPECT and not ASSERT, which would return early.
    Clock::setCurrent(&clock);
    const QString url = voiceUrl("v/stall");
    server.stallNextRequests(1, "/objects/v/stall");
    // The wait of 20 s is far above the shortened limit, so an empty result comes from the
    // download giving up and not from the test's own timeout.
    EXPECT_FALSE(await(player->cacheVoiceFile(url), 20000));
    EXPECT_TRUE(QDir(dir.path() + "/voice_cache").entryList(QDir::Files).isEmpty());
    // The retry runs on real time: 30 ms is too short a limit for a loaded machine.
    Clock::setCurrent(nullptr);
    ASSERT_TRUE(await(player->cacheVoiceFile(url), 20000));
}

TEST_F(VoiceFixture, StateSequences) {
    const QString a = voiceUrl("v/a");
    const QString b = voiceUrl("v/b");
    record();
    await(player->toggleVoicePlayback(a));
    ASSERT_TRUE(audio);
    // The values are the address, isPlaying, the progress and isLoading. Loading is reported
    // before playing. value(0) gives a default state on an empty list, so a missing report fails
    // the comparison and does not crash.
    EXPECT_EQ(states.value(0), (VoicePlaybackState{a, false, 0, true}));
    EXPECT_EQ(player->state(), (VoicePlaybackState{a, true, 0, false}));
    // The audio is handed the cached file, not the web address.
    EXPECT_TRUE(audio->sources.last().isLocalFile());

    audio->advanceTo(500);
    // 500 ms of 2000 ms is a progress of 0.25.
    EXPECT_EQ(player->state(), (VoicePlaybackState{a, true, 0.25, false}));
    // Pause keeps the progress; the next tap restarts at 0.
    await(player->toggleVoicePlayback(a));
    EXPECT_EQ(player->state(), (VoicePlaybackState{a, false, 0.25, false}));
    await(player->toggleVoicePlayback(a));
    // The restart has to move the audio as well: a progress of 0 in the state alone would leave
    // the sound going on from 500 ms.
    EXPECT_EQ(audio->seeks.last(), 0);
    EXPECT_EQ(player->state(), (VoicePlaybackState{a, true, 0, false}));

    // B stops A: A's address is gone from the state.
    states.clear();
    await(player->toggleVoicePlayback(b));
    // The list was cleared just before, so its first entry is the first thing reported after the
    // switch. It already carries B's address, with no state in between that shows A stopped.
    EXPECT_EQ(states.value(0), (VoicePlaybackState{b, false, 0, true}));
    EXPECT_EQ(player->state(), (VoicePlaybackState{b, true, 0, false}));

    // Completion resets; a tap plays from the start.
    audio->finish();
    EXPECT_EQ(player->state(), (VoicePlaybackState{b, false, 0, false}));
    await(player->toggleVoicePlayback(b));
    EXPECT_EQ(audio->seeks.last(), 0);
    EXPECT_TRUE(player->state().isPlaying);

    // A duration under 1 ms changes nothing.
    audio->duration = 0;
    // With a duration of 0 there is nothing to divide the position by, so the report must leave
    // the whole state as it was.
    const VoicePlaybackState before = player->state();
    audio->advanceTo(10);
    EXPECT_EQ(player->state(), before);
    // Seeking only on the current voice.
    audio->duration = 2000;
    EXPECT_TRUE(player->seekVoice(b, 0.5));
    // The fraction is turned into time with the audio's duration: 0.5 of 2000 ms is 1000 ms.
    EXPECT_EQ(audio->seeks.last(), 1000);
    // A is cached and was played before, but B is the current voice, so the call returns false.
    EXPECT_FALSE(player->seekVoice(a, 0.5));
}

TEST_F(VoiceFixture, LocalPathsPlayOnlyWhenTheyAreOurs) {
    const QString local = dir.path() + "/rec.aac";
    QFile f(local);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    // The same path is refused or played depending on allow alone. A path that came in a peer's
    // message must not open a file on this machine, while the user's own recording may play before
    // it is uploaded.
    const struct {
        const char* name;
        QString url;
        bool allow;
        bool plays;
    } cases[] = {
        {"peer's path", local, false, false},
        {"peer's file url", "file://" + local, false, false},
        {"other scheme", "ftp://127.0.0.1/x.aac", false, false},
        {"own unconfirmed", local, true, true},
    };
    for (const auto& c : cases) {
        await(player->toggleVoicePlayback(c.url, c.allow));
        EXPECT_EQ(player->state().isPlaying, c.plays) << c.name;
        // A refused address must not leave the bubble loading for good.
        EXPECT_FALSE(player->state().isLoading) << c.name;
        if (c.plays) await(player->toggleVoicePlayback(c.url, c.allow));  // pause
    }
    // A remembered recording plays for its uploaded address, without a download.
    const QString uploaded = "http://127.0.0.1:9/never.aac";
    player->rememberVoiceFile(uploaded, local);
    await(player->toggleVoicePlayback(uploaded));
    EXPECT_TRUE(player->state().isPlaying);
    // The source is the recording itself, so the web address was used just to look it up.
    EXPECT_EQ(audio->sources.last(), QUrl::fromLocalFile(local));
    // A refused source goes back to idle.
    audio->refuse = true;
    // This address can be downloaded, so the failure comes from the audio's setSource and not from
    // the cache. The state keeps the address but neither plays nor loads.
    const QString c = voiceUrl("v/c");
    await(player->toggleVoicePlayback(c));
    EXPECT_EQ(player->state(), (VoicePlaybackState{c, false, 0, false}));
}

TEST(VoicePlayback, TheRealPlayerPlaysAnAacFileToTheEnd) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/voice.aac";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(DevServer::mediaFixture("voice.aac"));
    f.close();
    VoicePlayer player([] { return makeMediaVoiceAudio(); }, dir.path() + "/voice_cache");
    // Ties the file to an address, so the playback below needs no server.
    player.rememberVoiceFile("http://127.0.0.1:9/voice.aac", path);
    bool advanced = false;
    bool completed = false;
    bool failed = false;
    // Connected before the playback starts, so that the first states are not missed.
    QObject::connect(&player, &VoicePlayer::stateChanged, &player,
                     [&](const VoicePlaybackState& s) {
                         if (s.isPlaying && s.progress > 0) advanced = true;
                         // A pause keeps its progress, so an idle state back at 0 after some
                         // progress means the end was reached.
                         if (advanced && !s.isPlaying && s.progress == 0 && !s.isLoading)
                             completed = true;
                         // An idle state with no address before any progress means the playback
                         // was given up.
                         if (!advanced && !s.isPlaying && !s.isLoading && s.url.isEmpty())
                             failed = true;
                     });
    await(player.toggleVoicePlayback("http://127.0.0.1:9/voice.aac"));
    // Waits for either outcome, so a failure ends the test without using up the 30 s.
    ASSERT_TRUE(waitUntil([&] { return completed || failed; }, 30000))
        << "the voice neither finished nor failed";
    EXPECT_TRUE(advanced);
    EXPECT_TRUE(completed);
}

// --- the bubble -------------------------------------------------------------------

QJsonObject voiceRecord(const QJsonObject& fields, const QString& content) {
    // contentType and content are set last and so replace any that the given fields already hold.
    QJsonObject m = fields;
    m.insert("contentType", 2);
    m.insert("content", content);
    return m;
}

QString voiceJson(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

TEST(VoiceBubble, ContentWidthAndDuration) {
    // The width grows with the length but levels off: 0 s and 1 s share the smallest width, 10 s
    // adds about 45, and 120 s and 500 s share the largest.
    const struct {
        int seconds;
        double width;
    } widths[] = {{0, 156.34},  {1, 156.34},   {10, 201.15}, {30, 250.99},
                  {60, 273.53}, {120, 279.68}, {500, 279.68}};
    for (const auto& w : widths)
        EXPECT_NEAR(voiceBubbleDesignWidth(w.seconds), w.width, 0.01) << w.seconds;
    const struct {
        int s;
        const char* text;
    } times[] = {{0, "0:00"}, {5, "0:05"}, {65, "1:05"}, {600, "10:00"}};
    // Seconds have two digits and minutes are not padded: 65 s is 1 minute and 5 seconds, so 1:05.
    for (const auto& t : times) EXPECT_EQ(voiceDurationText(t.s), t.text);

    const struct {
        const char* name;
        QString content;
        std::optional<QString> url;
        int duration;
    } cases[] = {
        {"object", voiceJson({{"url", "http://h/v.aac"}, {"duration", 12.7}}), "http://h/v.aac",
         12},
        {"bare address", "http://h/bare.aac", "http://h/bare.aac", 0},
        {"url not text", voiceJson({{"url", 5}}), voiceJson({{"url", 5}}), 0},
        {"list", "[1,2]", std::nullopt, 0},
        {"no url", voiceJson({{"duration", 3}}), std::nullopt, 3},
    };
    // A fractional duration is cut and not rounded, so 12.7 gives 12. When url is not text, the
    // whole content string is taken as the address. An object without url has no address but keeps
    // its duration of 3.
    for (const auto& c : cases) {
        const VoiceContent v = parseVoiceContent(voiceRecord({}, c.content));
        EXPECT_EQ(v.url, c.url) << c.name;
        EXPECT_EQ(v.duration, c.duration) << c.name;
    }
}

TEST(VoiceBubble, RedDotGoesOnPlayAndStaysGone) {
    QTemporaryDir dir;
    DatabaseService db(dir.path());
    await(db.switchUser("me"));
    store::Message stored;
    stored.id = "peer-voice";
    stored.conversationId = "c1";
    stored.senderId = "bob";
    stored.contentType = 2;
    stored.content = voiceJson({{"url", "http://127.0.0.1:9/v.aac"}, {"duration", 3}});
    stored.seqId = 5;
    stored.createdAt = 1;
    await(db.messages().upsertMessage(stored));
    // The services hold a function that refers to the local db, so the test installs an empty one
    // at its end, before db is destroyed.
    installVoiceServices([&db]() -> DatabaseService* { return &db; });

    const QJsonObject peer = voiceRecord({{"id", "peer-voice"}, {"seqId", 5}}, stored.content);
    {
        VoiceMessageBubble own(voiceRecord({{"id", "own"}, {"isMe", true}}, stored.content), true,
                               false);
        // Gives a late answer from the store time to arrive, so a dot that came after a moment
        // would be caught.
        pump(100);
        EXPECT_TRUE(own.listened());
    }
    // No dot on a guess: without a store to answer, none shows. (With one,
    // the answer can come while the bubble is being made, so the dot may be
    // there at once.)
    installVoiceServices([]() -> DatabaseService* { return nullptr; });
    {
        VoiceMessageBubble unanswered(peer, false, false);
        pump(100);
        EXPECT_TRUE(unanswered.listened());
    }
    installVoiceServices([&db]() -> DatabaseService* { return &db; });
    auto bubble = std::make_unique<VoiceMessageBubble>(peer, false, false);
    // listened() is true until the store has answered, so the dot has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return !bubble->listened(); }, 10000));
    // Measured while the dot shows; the narrower layout after the tap proves that its space is
    // given back too.
    const double withDot = bubble->layout(1000).width();
    bubble->tapPlay();
    ASSERT_TRUE(waitUntil([&] { return bubble->listened(); }, 10000));
    EXPECT_LT(bubble->layout(1000).width(), withDot);
    // The bubble's own flag is not enough: the mark must be in the database for the next bubble to
    // find it.
    EXPECT_TRUE(await(db.messages().isVoiceListened("peer-voice")));
    // Reopened: no dot.
    bubble = std::make_unique<VoiceMessageBubble>(peer, false, false);
    // listened() would be true here even before an answer, so the check means something only after
    // the store has had time to reply.
    pump(100);
    EXPECT_TRUE(bubble->listened());
    installVoiceServices({});
}

// Press, move and release on the bubble as the pointer does.
void sendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    // held is the set of buttons still down after the event, so a release passes NoButton. The
    // event is sent directly and handled before the call returns, so tests can check the seeks on
    // the next line.
    QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::LeftButton, held,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

TEST_F(VoiceFixture, TheBarSeeksWhereItIsClickedOrDraggedTo) {
    const QString local = dir.path() + "/drag.aac";
    QFile f(local);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    const QString url = "http://127.0.0.1:9/drag.aac";
    player->rememberVoiceFile(url, local);
    // The bubbles are not handed a player; they find it through the shared instance.
    VoicePlayer::setInstanceForTesting(player.get());
    registerVoiceBubble(MessageContentBuilder::instance());
    // A shared_ptr given a deleter runs it even for a null pointer. This one takes the player out
    // of the shared instance when the test ends, also when an ASSERT returns early, and before the
    // fixture destroys the player.
    const std::shared_ptr<void> restore(nullptr,
                                        [](void*) { VoicePlayer::setInstanceForTesting(nullptr); });
    auto makeBubble = [](const QString& id, const QString& address) {
        BubbleInputs in;
        in.message = voiceRecord({{"id", id}, {"senderId", "bob"}, {"seqId", 3}},
                                 voiceJson({{"url", address}, {"duration", 2}}));
        in.conversation = QJsonObject{{"id", "c1"}, {"type", 0}};
        in.currentUserId = QStringLiteral("me");
        auto bubble = std::make_unique<MessageBubble>(in, nullptr);
        // The bar's position comes from the layout, so the bubble needs a real width and the
        // height that fits it before points are worked out.
        bubble->resize(600, bubble->heightForWidth(600));
        bubble->show();
        return bubble;
    };
    auto playing = makeBubble("m-drag", url);
    auto other = makeBubble("m-other", "http://127.0.0.1:9/other.aac");
    await(player->toggleVoicePlayback(url));
    ASSERT_TRUE(player->state().isPlaying);

    // The bar's rectangle is relative to the voice content, so it is shifted by the content's
    // corner to get a point in the bubble widget, where the mouse events go. The null check is an
    // EXPECT with a plain return because ASSERT cannot be used in a function that returns a value.
    auto barPoint = [](MessageBubble& b, double fraction) {
        auto* voice = dynamic_cast<VoiceMessageBubble*>(b.bubbleLayout().content());
        EXPECT_NE(voice, nullptr);
        if (!voice) return QPoint();
        const QRectF bar =
            voice->progressBarRect().translated(b.bubbleLayout().contentRect().topLeft());
        return QPointF(bar.left() + bar.width() * fraction, bar.center().y()).toPoint();
    };
    // A drag follows the pointer and ends where it is let go.
    audio->seeks.clear();
    sendMouse(playing.get(), QEvent::MouseButtonPress, barPoint(*playing, 0.1), Qt::LeftButton);
    sendMouse(playing.get(), QEvent::MouseMove, barPoint(*playing, 0.5), Qt::LeftButton);
    ASSERT_FALSE(audio->seeks.isEmpty()) << "the drag did not seek while moving";
    // The middle of a 2000 ms voice is 1000 ms. The 40 ms of slack allow for the point being
    // rounded to whole pixels.
    EXPECT_NEAR(double(audio->seeks.last()), 1000, 40);
    sendMouse(playing.get(), QEvent::MouseMove, barPoint(*playing, 0.8), Qt::LeftButton);
    sendMouse(playing.get(), QEvent::MouseButtonRelease, barPoint(*playing, 0.8), Qt::NoButton);
    EXPECT_NEAR(double(audio->seeks.last()), 1600, 40);
    // Press and release also make up a tap, which would have paused the voice.
    EXPECT_TRUE(player->state().isPlaying) << "a drag is not a tap on the play button";

    // A click seeks too.
    sendMouse(playing.get(), QEvent::MouseButtonPress, barPoint(*playing, 0.25), Qt::LeftButton);
    sendMouse(playing.get(), QEvent::MouseButtonRelease, barPoint(*playing, 0.25), Qt::NoButton);
    // A quarter of 2000 ms is 500 ms, reached without a move event.
    EXPECT_NEAR(double(audio->seeks.last()), 500, 40);

    // Another voice's bar does not move the one that plays.
    const qsizetype seeks = audio->seeks.size();
    sendMouse(other.get(), QEvent::MouseButtonPress, barPoint(*other, 0.1), Qt::LeftButton);
    sendMouse(other.get(), QEvent::MouseMove, barPoint(*other, 0.9), Qt::LeftButton);
    sendMouse(other.get(), QEvent::MouseButtonRelease, barPoint(*other, 0.9), Qt::NoButton);
    // The whole drag on the other bubble must add no seek, and the current address stays the same.
    EXPECT_EQ(audio->seeks.size(), seeks);
    EXPECT_EQ(player->state().url, url);
}

// --- speech-to-text -------------------------------------------------------------------

class AsrFixture : public ::testing::Test {
protected:
    void SetUp() override {
        server.start(0);
        token = server.issueToken(server.addUser("alice", "secret-pass"));
        // Set before a test makes its AsrService, so that the default base address is the test
        // server.
        qputenv("ZELVORA_SERVER_URL", server.origin().toUtf8());
        clearScriptedTranscripts();
        AsrService::setTokenSource([this] { return token; });
    }
    void TearDown() override {
        qunsetenv("ZELVORA_SERVER_URL");
        // The token source refers to this fixture, so it must be gone before the fixture is.
        AsrService::setTokenSource({});
        clearScriptedTranscripts();
    }
    // Counts the requests to the transcription route, whatever their answer was.
    int asrPosts() const {
        int n = 0;
        for (const RecordedRequest& r : server.requests())
            if (r.path == "/appserver/api/asr/transcribe") ++n;
        return n;
    }

    DevServer server;
    QString token;
};

TEST_F(AsrFixture, TranscribesAtTheDefaultServerWithTheBearer) {
    const QString voice = "http://127.0.0.1:9/v.aac?sig=secret";
    setScriptedTranscript(voice, "你好，明天见");
    // Whatever node the API client uses, the request goes to the default base.
    testing::internal::CaptureStderr();
    // stderr is captured from before the service exists until the result is in, so the log lines
    // of the whole request are checked.
    AsrService service;
    EXPECT_EQ(await(service.transcribeVoice(voice)), QString("你好，明天见"));
    const QStringList lines =
        QString::fromStdString(testing::internal::GetCapturedStderr()).split('\n');
    ASSERT_EQ(asrPosts(), 1);
    const RecordedRequest r = server.requests().last();
    EXPECT_EQ(r.headers.value("authorization"), "Bearer " + token.toUtf8());
    EXPECT_EQ(QJsonDocument::fromJson(r.body).object().value("url").toString(), voice);
    EXPECT_TRUE(
        lines.join('\n').contains("[ASR] requesting transcribe, url=http://127.0.0.1:9/v.aac"));
    // The log may name the voice but not its query, which can hold a signature, nor what was said.
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains("你好")) << line.toStdString();
        EXPECT_FALSE(line.contains("sig=secret")) << line.toStdString();
    }

    // No token: nothing is sent.
    AsrService noToken([] { return QString(); });
    EXPECT_FALSE(await(noToken.transcribeVoice(voice)));
    // The count has not moved, so the call failed before a request was sent.
    EXPECT_EQ(asrPosts(), 1);
}

TEST_F(AsrFixture, AnswersThatCountAsFailure) {
    const struct {
        const char* name;
        int status;
        QByteArray body;
    } cases[] = {
        {"data as text", 200, R"({"success":true,"data":"hello"})"},
        {"no text", 200, R"({"success":true,"data":{}})"},
        {"success false", 200, R"({"success":false,"message":"no"})"},
        {"not json", 200, "<html>"},
        {"server error", 500, R"({"success":false})"},
        {"unauthorised", 401, {}},
    };
    for (const auto& c : cases) {
        // The call also serves answers with status 200: it replaces the next reply on this route
        // with the given one, so a success status with the wrong body can be tested.
        server.failNextRequests(1, c.status, "/appserver/api/asr/transcribe", c.body);
        AsrService service;
        EXPECT_FALSE(await(service.transcribeVoice("http://127.0.0.1:9/x.aac"))) << c.name;
    }
}

TEST_F(AsrFixture, MenuAndBubbleFillTheStore) {
    installSpeechToText([this] { return token; });
    const QString voice = "http://127.0.0.1:9/quiet.aac";
    // An empty transcript becomes the placeholder.
    const std::optional<QString> text = await(menuPorts().transcribeText(voice));
    // An empty text is a success with no words in it, unlike a missing value, which means failure.
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "");
    menuPorts().storeTranscript("m-quiet", *text);
    EXPECT_TRUE(menuPorts().hasTranscript("m-quiet"));

    // The same address now gives text. Transcripts are kept by message id, so the empty one stored
    // for m-quiet does not belong to the bubble below.
    setScriptedTranscript(voice, "听得见");
    VoiceMessageBubble bubble(
        voiceRecord({{"id", "m-b"}}, voiceJson({{"url", voice}, {"duration", 2}})), false, false);
    const double before = bubble.layout(1000).height();
    ASSERT_EQ(bubble.elements().size(), 2);
    bubble.transcribe();
    // Busy is set before transcribe() returns, so the bubble shows the work at once.
    EXPECT_TRUE(bubble.busy());
    ASSERT_TRUE(waitUntil([&] { return bubble.transcript().has_value(); }, 15000));
    EXPECT_EQ(*bubble.transcript(), "听得见");
    EXPECT_FALSE(bubble.busy());
    EXPECT_EQ(bubble.elements().size(), 1);  // the button went
    // Laid out again by itself, so the row learns its new height.
    EXPECT_GT(bubble.size().height(), before);

    // A failure stores nothing and the button stays.
    server.failNextRequests(1, 500, "/appserver/api/asr/transcribe");
    VoiceMessageBubble failing(
        voiceRecord({{"id", "m-f"}}, voiceJson({{"url", voice}, {"duration", 2}})), false, false);
    failing.transcribe();
    // A failure brings no transcript to wait for, so the end of busy is the sign that the request
    // is over.
    ASSERT_TRUE(waitUntil([&] { return !failing.busy(); }, 15000));
    EXPECT_FALSE(failing.transcript());
    EXPECT_EQ(failing.elements().size(), 2);
    // The installed ports were given a function that refers to this fixture, so they are emptied
    // before it goes.
    setMenuPorts({});
}

}  // namespace
