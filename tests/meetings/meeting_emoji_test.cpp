// Emoji reactions: reactions read from frames, the service between two real
// clients over the devserver (relays, the cap of 10, frames of another
// meeting, reset), the reaction bar and the floating layer offscreen, and the
// page's chat and reaction features.
#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <numbers>

#include "meetings/emoji_reaction_panel.h"
#include "meetings/floating_reactions_layer.h"
#include "meetings/meeting_chat_sheet.h"
#include "meetings/meeting_join.h"
#include "meetings/meeting_page.h"
#include "meetings/meeting_room_services.h"
#include "meetings/meeting_session.h"
#include "meetings/meeting_state.h"
#include "meetings/meeting_trtc.h"
#include "platform/rtc/rtc_engine.h"
#include "room_client_fixture.h"
#include "support/accessibility_check.h"
#include "support/fake_rtc_engine.h"
#include "ui/curves.h"
#include "ui/modal_layer.h"
#include "ui/tokens.h"

namespace zelvora::test {
namespace {

using namespace zelvora::meetings;

// Builds an incoming reaction frame in which a field can be missing altogether: a null QString
// leaves out meetingId or senderId, and an Undefined timestamp leaves out timestamp. JSON null is
// not Undefined, so it stays in the frame as a null value, and an empty but non-null string is
// kept too.
QJsonObject reactionFrame(const QString& meetingId, const QString& sender, const QString& emoji,
                          const QJsonValue& ts) {
    QJsonObject f{{"type", "emoji_reaction"}, {"senderName", "鲍勃"}, {"emoji", emoji}};
    if (!meetingId.isNull()) f.insert("meetingId", meetingId);
    if (!sender.isNull()) f.insert("senderId", sender);
    if (!ts.isUndefined()) f.insert("timestamp", ts);
    return f;
}

// Comparing ids alone checks both which reactions were kept and their order.
QStringList idsOf(const QList<EmojiReaction>& list) {
    QStringList out;
    for (const EmojiReaction& r : list) out.append(r.id);
    return out;
}

TEST(EmojiReactionRead, IdsEmojisAndWrongTypes) {
    struct Case {
        const char* what;
        QJsonObject frame;
        std::optional<EmojiReaction> expected;
    };
    // insert replaces a key that is already there, so a case made this way differs from the whole
    // frame in one field, and a failure points at that field.
    auto with = [](const char* key, const QJsonValue& v) {
        QJsonObject f = reactionFrame("m1", "u1", "👍", 1'700'000'000'000.0);
        f.insert(QLatin1String(key), v);
        return f;
    };
    // The id is the sender, an underscore and the timestamp. A missing or null part reads as the
    // word null, a whole number has no decimals (5.0 gives null_5 without a sender) and a fraction
    // stays (u1_1.5). A missing meeting id is accepted, but a wrong type rejects the frame, even
    // in senderName, which is not part of the result.
    const Case cases[] = {
        {"whole", reactionFrame("m1", "u1", "👍", 1'700'000'000'000.0),
         EmojiReaction{"u1_1700000000000", "👍"}},
        {"no sender", reactionFrame("m1", QString(), "👍", 5.0), EmojiReaction{"null_5", "👍"}},
        {"no timestamp", reactionFrame("m1", "u1", "🔥", QJsonValue(QJsonValue::Undefined)),
         EmojiReaction{"u1_null", "🔥"}},
        {"null timestamp", with("timestamp", QJsonValue::Null), EmojiReaction{"u1_null", "👍"}},
        {"fractional timestamp", with("timestamp", 1.5), EmojiReaction{"u1_1.5", "👍"}},
        {"no meeting id", reactionFrame(QString(), "u1", "👍", 2.0), EmojiReaction{"u1_2", "👍"}},
        {"empty emoji", with("emoji", ""), std::nullopt},
        {"no emoji",
         [] {
             QJsonObject f = reactionFrame("m1", "u1", "x", 1.0);
             f.remove("emoji");
             return f;
         }(),
         std::nullopt},
        {"numeric meeting id", with("meetingId", 3), std::nullopt},
        {"numeric sender", with("senderId", 3), std::nullopt},
        {"object as name", with("senderName", QJsonObject{}), std::nullopt},
        {"text timestamp", with("timestamp", "1"), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(readEmojiReaction(c.frame), c.expected) << c.what;
}

class MeetingEmojiServiceTest : public RoomClientFixture {};

TEST_F(MeetingEmojiServiceTest, BothClientsGetEachReactionAndKeepTheLastTen) {
    MeetingEmojiService& a = aliceRoom->emoji;
    MeetingEmojiService& b = bobRoom->emoji;
    a.start(meetingId);
    b.start(meetingId);
    // Attached before the first send, so the count covers the whole test, bob's reaction included.
    QSignalSpy events(&a, &MeetingEmojiService::reactionEvents);
    b.send(meetingId, "🎉");
    // The sender ends up with its own reaction too, so both lists have to fill before they can be
    // compared.
    ASSERT_TRUE(waitUntil([&] { return a.reactions().size() == 1 && b.reactions().size() == 1; }))
        << "the relay never reached both";
    EXPECT_EQ(a.reactions(), b.reactions());
    EXPECT_EQ(a.reactions().first().emoji, "🎉");
    EXPECT_TRUE(a.reactions().first().id.startsWith(bob + "_"))
        << a.reactions().first().id.toStdString();
    ASSERT_EQ(events.count(), 1);
    EXPECT_EQ(events.first().first().value<EmojiReaction>(), a.reactions().first());
    // What bob's client sent names neither sender nor timestamp, yet the id checked above starts
    // with his user id: the server adds that on the way, and clients do not claim an identity
    // themselves.
    EXPECT_EQ(server->framesFromUser(bob, "emoji_reaction").first(),
              (QJsonObject{{"type", "emoji_reaction"}, {"meetingId", meetingId}, {"emoji", "🎉"}}));

    // A burst of eleven: the first goes, the order stays.
    for (int i = 0; i < 11; ++i)
        pushTo(alice, reactionFrame(meetingId, "u" + QString::number(i), "👏", double(100 + i)));
    // One event for bob's reaction plus eleven for the burst makes 12. Events are counted per
    // reaction received, so the cap on the list does not lower this number.
    ASSERT_TRUE(waitUntil([&] { return events.count() == 12; }));
    QStringList expected;
    // Twelve reactions against a cap of ten push out the two oldest, bob's and u0_100, which
    // leaves u1_101 up to u10_110 in order of arrival.
    for (int i = 1; i < 11; ++i) expected << QStringLiteral("u%1_%2").arg(i).arg(100 + i);
    EXPECT_EQ(idsOf(a.reactions()), expected);
}

TEST_F(MeetingEmojiServiceTest, OtherMeetingsBadFramesAndResetAreIgnored) {
    MeetingEmojiService& a = aliceRoom->emoji;
    QSignalSpy events(&a, &MeetingEmojiService::reactionEvents);
    int arrived = 0;
    // Counts in-room frames at the socket, whether or not the service takes them. Without it there
    // would be nothing to wait for when a frame is meant to be ignored, and a check made too early
    // would pass for the wrong reason.
    QObject::connect(&aliceRoom->socket, &MeetingSocket::inRoomFrame, &a, [&] { ++arrived; });
    pushTo(alice, reactionFrame(meetingId, "u0", "👍", 1.0));  // before start
    ASSERT_TRUE(waitUntil([&] { return arrived == 1; }));
    a.start(meetingId);
    // Each of these breaks one condition: the meeting differs, the emoji is empty, the timestamp
    // is text, or the type is not a reaction.
    const QJsonObject ignored[] = {
        reactionFrame("another-meeting", "u1", "👍", 2.0),
        reactionFrame(meetingId, "u2", "", 3.0),
        reactionFrame(meetingId, "u3", "👍", "4"),
        QJsonObject{{"type", "meeting_chat"}, {"meetingId", meetingId}, {"emoji", "👍"}},
    };
    for (const QJsonObject& f : ignored) pushTo(alice, f);
    pushTo(alice, reactionFrame(QString(), "u5", "❤️", 5.0));  // no meeting id: taken
    // One frame before start, four ignored and one taken make 6. The good frame is pushed last, so
    // its arrival also shows that the bad ones have been through the service.
    ASSERT_TRUE(waitUntil([&] { return arrived == 6; }));
    EXPECT_EQ(events.count(), 1);
    EXPECT_EQ(idsOf(a.reactions()), QStringList{"u5_5"});

    // Created only now so that it counts the single change made by reset and not the earlier one
    // for u5.
    QSignalSpy changed(&a, &MeetingEmojiService::reactionsChanged);
    a.reset();
    EXPECT_TRUE(a.reactions().isEmpty());
    EXPECT_FALSE(a.listening());
    EXPECT_EQ(changed.count(), 1);
    const int before = arrived;
    pushTo(alice, reactionFrame(meetingId, "u6", "👍", 6.0));
    ASSERT_TRUE(waitUntil([&] { return arrived == before + 1; }));
    EXPECT_EQ(events.count(), 1) << "taken after reset";
}

// Drives the layer without a server or event loop: react emits the socket's signal, the service
// turns it into a reaction and the layer gives it an item, all before the emit returns. Time moves
// only through clock, and random numbers come from draws. stage is declared after clock, socket
// and service, so it and its child widgets are destroyed before the objects they use.
class FloatingReactionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::setCurrent(&clock);
        stage.resize(900, 600);
        // Made before the layer, so it lies below it in the stacking order and can show whether
        // clicks get through.
        beneath = new QPushButton(QStringLiteral("tile"), &stage);
        beneath->setGeometry(stage.rect());
        layer = new FloatingReactionsLayer(service, &stage);
        // Queued draws are used from the front; once they run out each draw is 0.5, so tests that
        // do not care about placement need not set them.
        layer->setRandomSource([this] { return draws.isEmpty() ? 0.5 : draws.takeFirst(); });
        stage.show();
        service.start("m1");
    }
    void TearDown() override { Clock::setCurrent(nullptr); }
    // The sender and timestamp together form the id that the tests look for, for example u1 and 1
    // give u1_1.
    void react(const QString& sender, qint64 ts, const QString& emoji = QStringLiteral("👍")) {
        Q_EMIT socket.inRoomFrame(reactionFrame("m1", sender, emoji, double(ts)));
    }

    ManualClock clock{1'700'000'000'000};
    MeetingSocket socket;
    MeetingEmojiService service{socket};
    QWidget stage;
    QPushButton* beneath = nullptr;
    FloatingReactionsLayer* layer = nullptr;
    QList<double> draws;
};

TEST_F(FloatingReactionsTest, RandomDrawsGiveSizePlaceAndSway) {
    struct Case {
        double r1, r2, r3;
        double size, xFraction, sway;
    };
    // The draws are used in the order size, place, sway: size is 24 + 12 * r1, the place is r2
    // itself and sway is 8 + 12 * r3. With 0.5, 0.25, 0.5 that is 30, 0.25 and 14. The middle row
    // uses a different r2, so a swapped order would show.
    const Case cases[] = {{0, 0, 0, 24, 0, 8},
                          {0.5, 0.25, 0.5, 30, 0.25, 14},
                          {0.999, 0.999, 0.999, 35.988, 0.999, 19.988}};
    qint64 ts = 1;
    for (const Case& c : cases) {
        draws = {c.r1, c.r2, c.r3};
        react("u", ts++);
        // Items pile up over the cases because the clock stands still, and the newest is at the
        // end.
        const FloatingReaction& item = layer->items().last();
        EXPECT_DOUBLE_EQ(item.size, c.size);
        EXPECT_DOUBLE_EQ(item.xFraction, c.xFraction);
        EXPECT_DOUBLE_EQ(item.sway, c.sway);
    }
}

TEST(FloatingPose, RiseSwayAndFade) {
    FloatingReaction r;
    r.xFraction = 0.5;
    r.sway = 10;
    r.size = 30;
    const QSizeF area(900, 600);
    // The emoji moves in a band 300 wide that starts at x = 600 and ends at the right edge, 900.
    // scaledWidth(40) is taken off the band before the fraction is applied, so even a fraction
    // near 1 leaves that much room at the edge.
    const double left = 600 + 0.5 * (300 - scaledWidth(40));
    struct Case {
        double t;
        double x, y, opacity;
    };
    const double cubicAtHalf = ui::easeOutCubic().valueForProgress(0.5);
    // The height goes from 450 to 60, a rise of 390 eased by the cubic curve. The sideways part is
    // sway * sin(4 * pi * t), two full swings: at 0.125 the sine is 1 and adds the whole 10, while
    // at 0, 0.5 and 1 it is 0. Opacity is still 1 at 0.7 and reaches 0 at the end.
    const Case cases[] = {
        {0, left, 450, 1},
        {0.125, left + 10, 450 - 390 * ui::easeOutCubic().valueForProgress(0.125), 1},
        {0.5, left, 450 - 390 * cubicAtHalf, 1},
        {0.7, left + 10 * std::sin(0.7 * 4 * std::numbers::pi),
         450 - 390 * ui::easeOutCubic().valueForProgress(0.7), 1},
        {1, left, 60, 0},
    };
    for (const Case& c : cases) {
        const FloatingPose pose = floatingPoseAt(r, c.t, area);
        EXPECT_NEAR(pose.topLeft.x(), c.x, 1e-6) << c.t;
        EXPECT_NEAR(pose.topLeft.y(), c.y, 1e-6) << c.t;
        EXPECT_NEAR(pose.opacity, c.opacity, 1e-9) << c.t;
        EXPECT_DOUBLE_EQ(pose.fontPx, scaledFont(30));
    }
    // Between 0.7 and 1 the test asks only for a partly faded emoji, so the exact shape of the
    // fade is left open.
    const double fading = floatingPoseAt(r, 0.85, area).opacity;
    EXPECT_GT(fading, 0);
    EXPECT_LT(fading, 1);
}

// Item and reaction share one life: when an item finishes its rise, the layer also takes the
// reaction out of the service. The cap is checked in both places, since each holds its own list.
TEST_F(FloatingReactionsTest, TheEleventhPushesTheFirstOutOfLayerAndServiceAndEndsRemoveThem) {
    for (int i = 0; i < 11; ++i) {
        react(QStringLiteral("u%1").arg(i), i);
        clock.advance(100);
    }
    // Reaction i starts at i * 100 ms, and the clock stands at 1100 ms after the loop. Eleven
    // against a cap of ten has dropped u0_0, so u1_1, started at 100 ms, is now the oldest.
    ASSERT_EQ(layer->items().size(), FloatingReactionsLayer::kMaxItems);
    EXPECT_EQ(layer->items().first().id, "u1_1");
    EXPECT_EQ(service.reactions().size(), 10);
    EXPECT_EQ(service.reactions().first().id, "u1_1");
    // 2.5 s after the first of them started, it has ended: gone from both.
    clock.advance(FloatingReactionsLayer::kRiseMs - 1000);
    // The clock reads 1100 + kRiseMs - 1000 = kRiseMs + 100, so u1 is exactly kRiseMs old and must
    // count as ended, while u2, started at 200 ms, has 100 ms left. Moving the manual clock does
    // not remove anything by itself; tick does that.
    layer->tick();
    EXPECT_EQ(layer->items().first().id, "u2_2") << "u1 not ended at 2.5 s";
    EXPECT_EQ(service.reactions().first().id, "u2_2");
    clock.advance(5000);
    layer->tick();
    EXPECT_TRUE(layer->items().isEmpty());
    EXPECT_TRUE(service.reactions().isEmpty());
}

// A reaction that arrives while the layer is hidden gets no item, and showing the stage later does
// not make up for it. Since a reaction leaves the service when its item ends, this one remains
// until something else removes it, such as the cap or a reset.
TEST_F(FloatingReactionsTest, HiddenItFloatsNothingAndTheReactionStays) {
    stage.hide();
    react("u1", 1);
    EXPECT_TRUE(layer->items().isEmpty());
    ASSERT_EQ(service.reactions().size(), 1);
    stage.show();
    clock.advance(10'000);
    layer->tick();
    EXPECT_EQ(service.reactions().size(), 1) << "never floated, so never ended";
}

TEST_F(FloatingReactionsTest, ClicksPassThroughItCoversTheStageAndReadersSkipIt) {
    react("u1", 1);
    EXPECT_EQ(layer->geometry(), stage.rect());
    // The layer has to follow the stage when it is resized, not just take its size once. The
    // button keeps its 900 by 600 geometry, which still covers the smaller stage.
    stage.resize(700, 500);
    EXPECT_EQ(layer->geometry(), stage.rect());
    EXPECT_TRUE(layer->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Progress 0 is right because the clock has not moved since the reaction arrived.
    const FloatingPose pose = floatingPoseAt(layer->items().first(), 0, layer->size());
    const QPoint onEmoji = (pose.topLeft + QPointF(5, 5)).toPoint();
    // childAt skips widgets that are transparent for mouse events, so it finds the button although
    // the layer lies on top at this point.
    EXPECT_EQ(stage.childAt(onEmoji), beneath);
    QSignalSpy clicked(beneath, &QPushButton::clicked);
    // Through the window, as the system delivers it.
    QTest::mouseClick(stage.windowHandle(), Qt::LeftButton, {}, onEmoji);
    EXPECT_EQ(clicked.count(), 1);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(layer);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->state().invisible);
    EXPECT_TRUE(a->text(QAccessible::Name).isEmpty());
    EXPECT_EQ(layer->focusPolicy(), Qt::NoFocus);
    // It paints: the emoji shows where the pose puts it.
    const QImage shot = stage.grab().toImage();
    // The grab above has the layer in it and the one below is taken with the layer hidden, so a
    // pixel that differs inside the emoji's box must come from the layer. Comparing two grabs
    // avoids relying on the look of a particular emoji font.
    bool painted = false;
    const QRect box = QRectF(pose.topLeft, QSizeF(pose.fontPx, pose.fontPx)).toRect();
    const QImage under = [&] {
        layer->hide();
        QImage i = stage.grab().toImage();
        layer->show();
        return i;
    }();
    for (int y = box.top(); y <= box.bottom() && !painted; ++y)
        for (int x = box.left(); x <= box.right() && !painted; ++x)
            painted = shot.pixel(x, y) != under.pixel(x, y);
    EXPECT_TRUE(painted) << "nothing drawn where the emoji stands";
}

// Uses a real service on a socket whose sender only collects frames, so a pick in the panel can be
// checked by what would have been sent.
class EmojiPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        socket.setSender([this](const QJsonObject& f) { sent.append(f); });
        window.resize(600, 400);
        panel = new EmojiReactionPanel(service, "m1", &window);
        panel->move(100, 300);
        window.show();
        // Keyboard focus takes hold only in the active window, and the hasFocus checks depend on
        // it.
        QApplication::setActiveWindow(&window);
    }
    MeetingSocket socket;
    MeetingEmojiService service{socket};
    QList<QJsonObject> sent;
    QWidget window;
    EmojiReactionPanel* panel = nullptr;
};

TEST_F(EmojiPanelTest, SixEmojisScaleInAndATapSendsAndClosesAtOnce) {
    EXPECT_FALSE(panel->isVisible());
    QStringList shown;
    for (EmojiReactionButton* b : panel->buttons()) shown << b->text();
    EXPECT_EQ(shown, (QStringList{"👍", "❤️", "😂", "👏", "🎉", "🔥"}));
    panel->setShown(true);
    EXPECT_TRUE(panel->isVisible());
    // The animation has only just begun here. The geometry and the progress are both read before
    // the event loop runs again, so they belong to the same moment and can be compared below.
    EXPECT_LT(panel->progress(), 0.5);
    const QRect small = panel->buttons().first()->geometry();
    const double smallScale = 0.8 + 0.2 * panel->progress();
    ASSERT_TRUE(waitUntil([&] { return panel->progress() == 1.0; }, 10'000)) << "never grew";
    const QRect full = panel->buttons().first()->geometry();
    EXPECT_GT(full.width(), small.width()) << "no scale from 0.8";
    // About the bottom centre: every distance from it shrinks with the scale.
    const QPointF anchor(panel->width() / 2.0, panel->height());
    // The scale is 0.8 + 0.2 * progress. At progress 0, an edge that ends up 100 pixels from the
    // anchor lies 80 pixels from it. Two pixels of tolerance cover rounding to whole pixels.
    EXPECT_NEAR(small.left() - anchor.x(), smallScale * (full.left() - anchor.x()), 2);
    EXPECT_NEAR(small.top() - anchor.y(), smallScale * (full.top() - anchor.y()), 2);

    QTest::mouseClick(panel->buttons().at(4), Qt::LeftButton);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first(),
              (QJsonObject{{"type", "emoji_reaction"}, {"meetingId", "m1"}, {"emoji", "🎉"}}));
    // isShown gives the wanted state and changes with the tap, while isVisible stays true until
    // the closing animation has run back to 0. That is why the one is checked at once and the
    // other is waited for.
    EXPECT_FALSE(panel->isShown()) << "not closed at once";
    ASSERT_TRUE(waitUntil([&] { return !panel->isVisible(); }, 10'000)) << "never went away";
    EXPECT_EQ(panel->progress(), 0.0);
}

TEST_F(EmojiPanelTest, KeyboardPicksAndEscapeCloses) {
    panel->setShown(true);
    for (EmojiReactionButton* b : panel->buttons()) {
        EXPECT_EQ(b->focusPolicy(), Qt::StrongFocus);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(b)->text(QAccessible::Name), b->text());
    }
    panel->buttons().first()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(panel->buttons().first(), Qt::Key_Right);
    EXPECT_TRUE(panel->buttons().at(1)->hasFocus());
    // Focus goes back from the second button to the first, and one more step left wraps around to
    // the last, the flame that Return then sends.
    QTest::keyClick(panel->buttons().at(1), Qt::Key_Left);
    QTest::keyClick(panel->buttons().at(0), Qt::Key_Left);
    EXPECT_TRUE(panel->buttons().last()->hasFocus()) << "no wrap to the end";
    QTest::keyClick(panel->buttons().last(), Qt::Key_Return);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().value("emoji"), "🔥");
    EXPECT_FALSE(panel->isShown());
    // Opened again without waiting for the closing to finish, so setShown must also work in the
    // middle of an animation.
    panel->setShown(true);
    panel->buttons().at(2)->setFocus();
    QTest::keyClick(panel->buttons().at(2), Qt::Key_Escape);
    EXPECT_FALSE(panel->isShown());
    // The one frame is still the earlier pick: Escape closes the bar without sending.
    EXPECT_EQ(sent.size(), 1);
}

// The page's features: the layer over the stage, the bar behind "表情" and
// the chat sheet, with the process-wide services on a socket of the test's.
class MeetingPageChatTest : public ::testing::Test {
protected:
    // Puts test doubles in place of process-wide objects: the engine, the API client that joining
    // uses, and the socket's sender. They outlive the fixture, so whatever is set here has to be
    // undone in TearDown.
    void SetUp() override {
        rtc::RtcEngine::setSharedForTesting(&engine);
        previousApi = meetingJoinEnvironment().api;
        meetingJoinEnvironment().api = [this]() -> ApiClient& { return api; };
        MeetingSocket::instance().setSender([this](const QJsonObject& f) { sent.append(f); });
    }
    // Order matters. Open modal layers are closed first, then the page goes, because it uses room
    // and state, and only then are those two and the shared services reset. The loop relies on
    // close taking a layer off the top at once.
    void TearDown() override {
        while (ui::ModalLayer* layer = ui::ModalLayer::top()) layer->close();
        page.reset();
        room.exitRoom();
        state.reset();
        MeetingChatService::instance().reset();
        MeetingEmojiService::instance().reset();
        MuteControlService::instance().reset();
        // The sender captures this fixture, and the socket lives on after it, so a sender left in
        // place would write into a destroyed list.
        MeetingSocket::instance().setSender({});
        meetingJoinEnvironment().api = previousApi;
        rtc::RtcEngine::setSharedForTesting(nullptr);
    }
    // The meeting is entered before the page is built, so the page finds m1 already set. The page
    // must be active for the key presses in the chat test to reach its input.
    void makePage() {
        state.enterMeeting(false, false, "123456", "m1", 5, 7001, "周会", 0, "sig");
        page = std::make_unique<MeetingPage>(state, room, session);
        page->resize(1000, 720);
        page->show();
        QApplication::setActiveWindow(page.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(page.get(), 5000)) << "the page never got active";
    }

    FakeRtcEngine engine;
    MeetingTRTC room;
    MeetingState state;
    MeetingSession session;
    std::unique_ptr<MeetingPage> page;
    ApiClient api{QStringLiteral("http://127.0.0.1:1/appserver")};
    std::function<ApiClient&()> previousApi;
    QList<QJsonObject> sent;
};

TEST_F(MeetingPageChatTest, ReactionsFloatOverTheStageAndTheBarFlips) {
    makePage();
    // No test code starts these services; having entered the meeting and built the page must be
    // enough.
    EXPECT_EQ(MeetingChatService::instance().meetingId(), "m1");
    EXPECT_TRUE(MeetingEmojiService::instance().listening());
    auto* layer = page->findChild<FloatingReactionsLayer*>();
    ASSERT_NE(layer, nullptr);
    QWidget* stage = layer->parentWidget();
    EXPECT_EQ(layer->geometry(), stage->rect());
    Q_EMIT MeetingSocket::instance().inRoomFrame(reactionFrame("m1", "bob", "👍", 1.0));
    EXPECT_EQ(layer->items().size(), 1);
    Q_EMIT MeetingSocket::instance().inRoomFrame(reactionFrame("old", "bob", "👍", 2.0));
    EXPECT_EQ(layer->items().size(), 1) << "another meeting's reaction floated";

    auto* bar = page->findChild<EmojiReactionPanel*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isShown());
    // openEmojiPanel is a toggle: this call opens the bar and the second one below closes it.
    page->openEmojiPanel();
    EXPECT_TRUE(bar->isShown());
    EXPECT_TRUE(bar->isVisible());
    const QRect onStage = bar->geometry();
    EXPECT_TRUE(stage->rect().contains(onStage));
    EXPECT_NEAR(onStage.center().x(), stage->width() / 2, 2);
    page->openEmojiPanel();
    EXPECT_FALSE(bar->isShown());
}

TEST_F(MeetingPageChatTest, TheChatOpensAsASheetForThisMeeting) {
    makePage();
    page->openChatPanel();
    ui::ModalLayer* layer = ui::ModalLayer::top();
    ASSERT_NE(layer, nullptr);
    auto* sheet = qobject_cast<MeetingChatSheet*>(layer->content());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->panel()->meetingId(), "m1");
    // The sheet takes a fixed share of the page's height, rounded to a whole pixel.
    EXPECT_EQ(sheet->height(), qRound(page->height() * MeetingChatSheet::kHeightShare));
    EXPECT_TRUE(MeetingChatService::instance().panelOpen());
    page->openChatPanel();  // already open: no second sheet
    EXPECT_EQ(ui::ModalLayer::top(), layer);
    QTest::keyClicks(sheet->panel()->input(), "hello");
    QTest::keyClick(sheet->panel()->input(), Qt::Key_Return);
    // A count of one shows that neither opening the sheet nor typing sent anything over the
    // socket; only Return did.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first(),
              (QJsonObject{{"type", "meeting_chat"}, {"meetingId", "m1"}, {"content", "hello"}}));
    const AccessibilityReport report = checkAccessibility(sheet);
    EXPECT_TRUE(report.unnamed.isEmpty()) << report.describe().toStdString();
    layer->close();
    // panelOpen may stay true for a while after close, so the end is waited for.
    ASSERT_TRUE(waitUntil([&] { return !MeetingChatService::instance().panelOpen(); }));
}

}  // namespace
}  // namespace zelvora::test
