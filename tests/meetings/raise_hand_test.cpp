// Raised hands between alice (the host) and bob over the real devserver: the
// room's frames in the order hands went up, frames that change nothing, the
// server refusing a non-host's "allow", the service from one meeting to the
// next, and the overlay over the stage for a participant and for the host,
// with the hand list by keyboard and to a screen reader.
#include <QAccessible>
#include <QApplication>
#include <QListView>
#include <QTest>

#include "meetings/meeting_page.h"
#include "meetings/meeting_session.h"
#include "meetings/meeting_state.h"
#include "meetings/meeting_trtc.h"
#include "meetings/mute_control_service.h"
#include "meetings/raise_hand_overlay.h"
#include "meetings/raise_hand_service.h"
#include "room_client_fixture.h"
#include "support/accessibility_check.h"
#include "ui/modal_layer.h"

namespace zelvora::test {
namespace {

using namespace zelvora::meetings;

// One client's raise-hand service on its own socket, counting the frames it got.
struct HandSide {
    // The own id goes to the service as a callable and is copied into it, so a side built with an
    // empty QString stays a client without an id. Sends go through the room's socket, and the
    // socket must outlive the side because the sender keeps a reference to it.
    HandSide(MeetingSocket& socket, const QString& ownId)
        : service(socket, [ownId] { return ownId; }) {
        service.setSender([&socket](const QJsonObject& f) { return socket.send(f); });
        // This counts by type alone, on the socket rather than in the service. A frame that the
        // service ignores, or that comes in while it is reset, still counts, so a test can wait
        // for a frame that should change nothing. The service is the context object, so the
        // connection ends with it.
        QObject::connect(&socket, &MeetingSocket::inRoomFrame, &service,
                         [this](const QJsonObject& f) {
                             if (f.value("type").toString() == "raise_hand") ++frames;
                         });
    }
    RaiseHandService service;
    int frames = 0;
};

class RaiseHandTest : public RoomClientFixture {
protected:
    // The base fixture has to come first: it makes the rooms whose sockets the two sides use, and
    // the meeting id that both services start on.
    void SetUp() override {
        RoomClientFixture::SetUp();
        // A failed ASSERT in the base only returns from the base, so without this check the next
        // lines would dereference rooms that were never made.
        if (HasFatalFailure()) return;
        a = std::make_unique<HandSide>(aliceRoom->socket, alice);
        b = std::make_unique<HandSide>(bobRoom->socket, bob);
        a->service.start(meetingId);
        b->service.start(meetingId);
    }
    // The sides go before the base tears down, since their services and senders refer to sockets
    // owned by aliceRoom and bobRoom, which the base destroys.
    void TearDown() override {
        a.reset();
        b.reset();
        RoomClientFixture::TearDown();
    }
    // The server hands `userId` a raise_hand frame of its own making.
    void pushHand(const QString& userId, QJsonObject frame) {
        // The frame is taken by value, so adding the type leaves the caller's shared constants as
        // they were. The frame goes to the sockets of `userId` alone; the other client's list
        // doesn't learn of it.
        frame.insert("type", "raise_hand");
        ASSERT_GT(server->pushToUser(userId, frame), 0);
    }
    // Adds up the error frames about raise_hand over all sessions of the user. The total is
    // cumulative, so a caller compares it with its own running count.
    int refusalsTo(const QString& userId) const {
        int n = 0;
        for (int session : server->sessionsOf(userId))
            for (const QJsonObject& e : server->framesToSession(session, "error"))
                n += e.value("data").toObject().value("frameType").toString() == "raise_hand";
        return n;
    }

    std::unique_ptr<HandSide> a;
    std::unique_ptr<HandSide> b;
};

// Each step starts from the hands the one before it left, so the steps can't be reordered or
// dropped alone. The list goes bob; bob, alice; the same again; alice; alice twice more; then
// empty. Bob's second raise is what shows that a repeat neither adds a row nor moves him behind
// alice.
TEST_F(RaiseHandTest, HandsFollowTheRoomInTheOrderTheyWentUp) {
    struct Step {
        const char* what;
        std::function<void()> send;
        bool relayed;  // false: the server refuses it
        QStringList hands;
        bool aliceMine;
        bool bobMine;
    };
    const std::vector<Step> steps{
        {"bob raises", [&] { b->service.raiseHand(meetingId); }, true, {bob}, false, true},
        {"alice raises after him",
         [&] { a->service.raiseHand(meetingId); },
         true,
         {bob, alice},
         true,
         true},
        {"bob raises again: his place stays",
         [&] { b->service.raiseHand(meetingId); },
         true,
         {bob, alice},
         true,
         true},
        {"alice allows bob: his hand goes down",
         [&] { a->service.allowSpeak(meetingId, bob); },
         true,
         {alice},
         true,
         false},
        {"bob lowers a hand that is down",
         [&] { b->service.lowerHand(meetingId); },
         true,
         {alice},
         true,
         false},
        {"bob allows alice: refused, he is no host",
         [&] { b->service.allowSpeak(meetingId, alice); },
         false,
         {alice},
         true,
         false},
        {"alice lowers", [&] { a->service.lowerHand(meetingId); }, true, {}, false, false},
    };
    // Running totals of what should have come in so far. Six of the seven steps are relayed and
    // one is refused, so they end at 6 and 1.
    int frames = 0;
    int refusals = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // Taken before the send, so the check right after it can show that the list waits for the
        // room's answer, even on the sender's own side.
        const QStringList before = b->service.raisedHands();
        s.send();
        // Sending alone changes nothing.
        EXPECT_EQ(b->service.raisedHands(), before);
        if (s.relayed) {
            ++frames;
            // Both counters are awaited because the sender gets its own frame back too, and that
            // echo is what moves its list.
            ASSERT_TRUE(waitUntil([&] { return a->frames == frames && b->frames == frames; }))
                << "the relay never reached both";
        } else {
            ++refusals;
            // A refused frame brings no relay to wait for, so the wait is for the error frame sent
            // to bob instead. Only then does an unchanged list mean anything.
            ASSERT_TRUE(waitUntil([&] { return refusalsTo(bob) == refusals; }))
                << "the server did not refuse";
        }
        for (HandSide* side : {a.get(), b.get()}) {
            EXPECT_EQ(side->service.raisedHands(), s.hands);
            // One name per hand: a name left behind after a lower or an allow would make this map
            // larger than the list.
            EXPECT_EQ(QStringList(side->service.handNames().keys()).size(), s.hands.size());
        }
        EXPECT_EQ(a->service.myHandRaised(), s.aliceMine);
        EXPECT_EQ(b->service.myHandRaised(), s.bobMine);
    }
    EXPECT_EQ(a->frames, frames) << "a refused frame was relayed";
    // The frames as they left: "userName" always empty, the target only with "allow".
    const QList<QJsonObject> bobSent = server->framesFromUser(bob, "raise_hand");
    // Guards the indexing below. Bob's frames go out as raise, raise, lower, so index 2 is the
    // lower.
    ASSERT_GE(bobSent.size(), 3);
    // Whole objects are compared, so an extra key fails as well as a missing one, such as a target
    // on a raise or a name on a lower.
    EXPECT_EQ(bobSent[0], (QJsonObject{{"type", "raise_hand"},
                                       {"meetingId", meetingId},
                                       {"action", "raise"},
                                       {"userName", ""}}));
    EXPECT_EQ(bobSent[2],
              (QJsonObject{{"type", "raise_hand"}, {"meetingId", meetingId}, {"action", "lower"}}));
    const QList<QJsonObject> aliceSent = server->framesFromUser(alice, "raise_hand");
    ASSERT_GE(aliceSent.size(), 2);
    // Index 0 is alice's own raise from the second step; index 1 is her allow for bob.
    EXPECT_EQ(aliceSent[1], (QJsonObject{{"type", "raise_hand"},
                                         {"meetingId", meetingId},
                                         {"action", "allow"},
                                         {"targetUserId", bob}}));
}

// Frames the server hands bob directly, each after a clean start.
TEST_F(RaiseHandTest, FramesThatChangeNothingAndNamesThatStay) {
    // `hands` is the full list expected once `before` and `frame` have both been applied, so a
    // case whose frame must be ignored expects just what `before` left.
    struct Case {
        const char* what;
        QList<QJsonObject> before;  // applied first
        QJsonObject frame;
        QStringList hands;
        QString carolsName;  // the row name of carol when her hand is up
        bool bobMine;
    };
    // Carries a name, so a later frame that wrongly replaces or drops it shows up in the row name.
    const QJsonObject carolUp{
        {"meetingId", meetingId}, {"userId", carol}, {"action", "raise"}, {"userName", "卡罗尔"}};
    const QJsonObject bobUp{{"meetingId", meetingId}, {"userId", bob}, {"action", "raise"}};
    // A frame needs a user and a known action, and one that names another meeting is dropped,
    // while one with no meeting id counts for this room. A missing and an empty name both fall
    // back to "用户 " and the id.
    const std::vector<Case> cases{
        {"a raise of another meeting",
         {},
         {{"meetingId", "mt-999"}, {"userId", carol}, {"action", "raise"}},
         {},
         {},
         false},
        {"a lower of another meeting",
         {carolUp},
         {{"meetingId", "mt-999"}, {"userId", carol}, {"action", "lower"}},
         {carol},
         "卡罗尔",
         false},
        {"no user", {}, {{"meetingId", meetingId}, {"action", "raise"}}, {}, {}, false},
        {"no action", {}, {{"meetingId", meetingId}, {"userId", carol}}, {}, {}, false},
        {"an action of no meaning",
         {carolUp},
         {{"meetingId", meetingId}, {"userId", carol}, {"action", "wave"}},
         {carol},
         "卡罗尔",
         false},
        {"a raise with an empty name lists the id",
         {},
         {{"meetingId", meetingId}, {"userId", carol}, {"action", "raise"}, {"userName", ""}},
         {carol},
         "用户 " + carol,
         false},
        {"a raise without a name lists the id",
         {},
         {{"meetingId", meetingId}, {"userId", carol}, {"action", "raise"}},
         {carol},
         "用户 " + carol,
         false},
        {"a second raise keeps the first name",
         {carolUp},
         {{"meetingId", meetingId}, {"userId", carol}, {"action", "raise"}, {"userName", "别名"}},
         {carol},
         "卡罗尔",
         false},
        {"an allow for bob puts his hand down like a lower",
         {bobUp, carolUp},
         {{"meetingId", meetingId}, {"userId", bob}, {"action", "allow"}},
         {carol},
         "卡罗尔",
         false},
        {"a lower of a hand that is down",
         {carolUp},
         {{"meetingId", meetingId}, {"userId", bob}, {"action", "lower"}},
         {carol},
         "卡罗尔",
         false},
        {"bob's raise without a meeting id is this room's",
         {},
         {{"userId", bob}, {"action", "raise"}},
         {bob},
         {},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reset is needed before the start: starting again on the same meeting keeps the
        // hands, so the last case's list would leak into this one.
        b->service.reset();
        b->service.start(meetingId);
        // The counter is not cleared by the reset, so each case counts from here. The allow for
        // bob has two frames before it and therefore waits for start + 3.
        const int start = b->frames;
        for (const QJsonObject& f : c.before) pushHand(bob, f);
        pushHand(bob, c.frame);
        ASSERT_TRUE(waitUntil([&] { return b->frames == start + c.before.size() + 1; }))
            << "never arrived";
        EXPECT_EQ(b->service.raisedHands(), c.hands);
        EXPECT_EQ(b->service.myHandRaised(), c.bobMine);
        // The name is checked only where carol is expected in the list; in the other cases
        // `carolsName` is empty and says nothing.
        if (c.hands.contains(carol)) {
            EXPECT_EQ(RaiseHandListSheet::rowName(carol, b->service.handNames()), c.carolsName);
        }
    }
}

TEST_F(RaiseHandTest, WithoutAnOwnIdTheOwnHandIsNeverUp) {
    // A second service on bob's socket, next to `b`, so one relayed frame reaches both and they
    // differ only in the id they know. It is a local and is gone before the fixture takes the
    // socket down.
    HandSide anonymous(bobRoom->socket, QString());
    anonymous.service.start(meetingId);
    b->service.raiseHand(meetingId);
    ASSERT_TRUE(waitUntil([&] { return anonymous.frames == 1; }));
    // The hand is listed like anybody's; only the question whether it is one's own needs the id.
    EXPECT_EQ(anonymous.service.raisedHands(), QStringList{bob});
    EXPECT_FALSE(anonymous.service.myHandRaised());
    EXPECT_TRUE(b->service.myHandRaised());
}

TEST_F(RaiseHandTest, HandsFromOneMeetingToTheNext) {
    b->service.raiseHand(meetingId);
    ASSERT_TRUE(waitUntil([&] { return b->service.myHandRaised(); }));
    // A restored page: the hands stay and each frame counts once.
    b->service.start(meetingId);
    EXPECT_EQ(b->service.raisedHands(), QStringList{bob});
    EXPECT_TRUE(b->service.myHandRaised());
    a->service.raiseHand(meetingId);
    // Growing to two and shrinking back to bob alone shows that the restarted service still
    // follows the room without losing the hand it had.
    ASSERT_TRUE(waitUntil([&] { return b->service.raisedHands().size() == 2; }));
    a->service.lowerHand(meetingId);
    ASSERT_TRUE(waitUntil([&] { return b->service.raisedHands() == QStringList{bob}; }));

    // Another meeting: no hands, and the old room's frames stay out.
    const QJsonObject next = createAsAlice(QStringLiteral("下一个会"));
    // The answer may carry the id under either key; the room fixture reads its own meeting the
    // same way.
    const QString other = next.value("meetingId").toString().isEmpty()
                              ? next.value("id").toString()
                              : next.value("meetingId").toString();
    ASSERT_FALSE(other.isEmpty());
    b->service.start(other);
    EXPECT_TRUE(b->service.raisedHands().isEmpty());
    EXPECT_FALSE(b->service.myHandRaised());
    // The base for the rest of the test. Alice's raise makes it +1, bob's own raise after he
    // returns +2, her lower after his reset +3 and her last raise +4.
    const int frames = b->frames;
    a->service.raiseHand(meetingId);
    // Only the raw counter can tell that the old room's frame came in, as the service must show no
    // change.
    ASSERT_TRUE(waitUntil([&] { return b->frames == frames + 1; }));
    EXPECT_TRUE(b->service.raisedHands().isEmpty());

    // The meeting ends: everything down, no frames taken.
    b->service.start(meetingId);
    b->service.raiseHand(meetingId);
    ASSERT_TRUE(waitUntil([&] { return b->service.myHandRaised(); }));
    b->service.reset();
    EXPECT_FALSE(b->service.subscribed());
    EXPECT_TRUE(b->service.raisedHands().isEmpty());
    EXPECT_FALSE(b->service.myHandRaised());
    a->service.lowerHand(meetingId);
    ASSERT_TRUE(waitUntil([&] { return b->frames == frames + 3; }));
    // The lower before this proves little on a list that is already empty; a raise would put alice
    // in it if the service still took frames.
    a->service.raiseHand(meetingId);
    ASSERT_TRUE(waitUntil([&] { return b->frames == frames + 4; }));
    EXPECT_TRUE(b->service.raisedHands().isEmpty());
}

// The overlay over a stage in a window of its own.
class RaiseHandOverlayTest : public RaiseHandTest {
protected:
    // The window is shown and made active because the keyboard tests rely on focus, which a widget
    // only gets in an active window.
    void SetUp() override {
        RaiseHandTest::SetUp();
        if (HasFatalFailure()) return;
        window.resize(800, 600);
        stage = new QWidget(&window);
        stage->setGeometry(0, 0, 800, 600);
        window.show();
        QApplication::setActiveWindow(&window);
    }
    void TearDown() override {
        // A test that stopped at a failed ASSERT can leave its sheet open, and it must not be
        // found by the next test as the top layer.
        if (auto* layer = ui::ModalLayer::top()) layer->close();
        // The overlay is a child of the stage and refers to a service of `a` or `b`, so it has to
        // die before the base destroys them. `window` itself lives on until the fixture object
        // goes. After a failed SetUp the stage is null, and deleting that does nothing.
        delete stage;
        RaiseHandTest::TearDown();
    }
    // Returns null when no layer opens in time or when the top one holds something other than the
    // hand list, so callers assert on it before use.
    RaiseHandListSheet* openSheet() {
        if (!waitUntil([] { return ui::ModalLayer::top() != nullptr; }, 10'000)) return nullptr;
        return qobject_cast<RaiseHandListSheet*>(ui::ModalLayer::top()->content());
    }
    static QStringList rowTexts(RaiseHandListSheet* sheet) {
        QStringList out;
        const QAbstractItemModel* m = sheet->list()->model();
        for (int r = 0; r < m->rowCount(); ++r) out.append(m->index(r, 0).data().toString());
        return out;
    }
    // Counts all of alice's raise_hand frames. It equals the allows only as long as alice neither
    // raises nor lowers in the test that uses it.
    int allowsSent() const { return int(server->framesFromUser(alice, "raise_hand").size()); }

    QWidget window;
    QWidget* stage = nullptr;
};

TEST_F(RaiseHandOverlayTest, ParticipantButtonFollowsTheRoomAndBobs) {
    auto* overlay = new RaiseHandOverlay(b->service, false, meetingId, stage);
    RaiseHandButton* button = overlay->handButton();
    EXPECT_EQ(button->accessibleName(), "举手");
    EXPECT_FALSE(overlay->pill()->isVisible());
    // The stage keeps its input everywhere but on the controls.
    EXPECT_FALSE(overlay->mask().contains(stage->rect().center()));
    EXPECT_TRUE(overlay->mask().contains(button->geometry().center()));
    const AccessibilityReport report = checkAccessibility(&window);
    EXPECT_TRUE(report.clean()) << report.describe().toStdString();

    struct Step {
        const char* what;
        bool byKeyboard;
        QString action;
        bool raisedAfter;
    };
    // The second step lowers the hand the first one raised, so the order matters.
    for (const Step& s :
         {Step{"a tap raises", false, "raise", true}, Step{"Space lowers", true, "lower", false}}) {
        SCOPED_TRACE(s.what);
        const int frames = b->frames;
        if (s.byKeyboard) {
            button->setFocus();
            QTest::keyClick(button, Qt::Key_Space);
        } else {
            QTest::mouseClick(button, Qt::LeftButton);
        }
        const qsizetype sentBefore = server->framesFromUser(bob, "raise_hand").size();
        ASSERT_TRUE(waitUntil(
            [&] { return server->framesFromUser(bob, "raise_hand").size() == sentBefore + 1; }));
        EXPECT_EQ(server->framesFromUser(bob, "raise_hand").last().value("action").toString(),
                  s.action);
        // Unchanged until the room answers.
        EXPECT_EQ(button->isChecked(), !s.raisedAfter);
        EXPECT_EQ(overlay->waving(), !s.raisedAfter);
        ASSERT_TRUE(waitUntil([&] { return b->frames == frames + 1; }));
        EXPECT_EQ(button->isChecked(), s.raisedAfter);
        EXPECT_EQ(button->raised(), s.raisedAfter);
        EXPECT_EQ(overlay->waving(), s.raisedAfter);
        EXPECT_EQ(overlay->pill()->isVisible(), s.raisedAfter);
        if (s.raisedAfter) {
            EXPECT_EQ(overlay->pill()->count(), 1);
        }
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(iface, nullptr);
        EXPECT_TRUE(iface->state().checkable);
        EXPECT_EQ(bool(iface->state().checked), s.raisedAfter);
    }
    // With the hand down again the wave has to come to rest at zero, not stop halfway.
    EXPECT_EQ(overlay->waveOffset(), 0.0);
    // A participant's pill opens nothing.
    b->service.raiseHand(meetingId);
    ASSERT_TRUE(waitUntil([&] { return overlay->pill()->isVisible(); }));
    QTest::mouseClick(overlay->pill(), Qt::LeftButton);
    // There is no event to wait for when nothing should open, so the loop runs a little to give a
    // wrong opening the time to show.
    pump(50);
    EXPECT_EQ(ui::ModalLayer::top(), nullptr);
}

TEST_F(RaiseHandOverlayTest, HostListsTheHandsAndAllowsOneByKeyboard) {
    auto* overlay = new RaiseHandOverlay(a->service, true, meetingId, stage);
    RaiseHandButton* button = overlay->handButton();
    EXPECT_EQ(button->accessibleName(), "举手列表");

    // No hand up: no pill, no badge, and the button opens nothing.
    EXPECT_FALSE(overlay->pill()->isVisible());
    EXPECT_EQ(button->count(), 0);
    QTest::mouseClick(button, Qt::LeftButton);
    pump(50);
    EXPECT_EQ(ui::ModalLayer::top(), nullptr);
    EXPECT_FALSE(overlay->waving());

    // bob through the room; a nameless carol and a name with markup pushed by the server.
    b->service.raiseHand(meetingId);
    // Bob's hand has to be in before the two pushed ones, or the order of the rows checked below
    // would depend on timing.
    ASSERT_TRUE(waitUntil([&] { return a->service.raisedHands().size() == 1; }));
    pushHand(alice, {{"meetingId", meetingId}, {"userId", carol}, {"action", "raise"}});
    // The markup must come out as typed, in the model and to a reader, and not as bold text.
    pushHand(alice, {{"meetingId", meetingId},
                     {"userId", "u-html"},
                     {"action", "raise"},
                     {"userName", "<b>粗体</b>"}});
    ASSERT_TRUE(waitUntil([&] { return a->service.raisedHands().size() == 3; }));
    EXPECT_TRUE(overlay->pill()->isVisible());
    EXPECT_EQ(overlay->pill()->count(), 3);
    EXPECT_EQ(button->count(), 3);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->accessibleDescription(), "3 人举手");
    EXPECT_TRUE(overlay->waving());

    // Enter on the button opens the list of the hands up now.
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Space);
    RaiseHandListSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), "举手列表 (3)");
    // Bob's client sends an empty name, yet his row has to show 鲍勃; carol's pushed frame has no
    // name at all and falls back to her id.
    const QStringList rows{"鲍勃，允许发言", "用户 " + carol + "，允许发言",
                           "<b>粗体</b>，允许发言"};
    EXPECT_EQ(rowTexts(sheet), rows);
    // A reader walks the rows by their text.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(sheet->list());
    ASSERT_NE(list, nullptr);
    QStringList read;
    for (int i = 0; i < list->childCount(); ++i)
        if (QAccessibleInterface* child = list->child(i))
            read.append(child->text(QAccessible::Name));
    // Looks for each row among the children rather than comparing lists, so other accessible
    // children of the view do no harm.
    for (const QString& row : rows) EXPECT_TRUE(read.contains(row)) << row.toStdString();

    // A hand raised while the list is open waits for the next opening.
    pushHand(alice, {{"meetingId", meetingId}, {"userId", "u-late"}, {"action", "raise"}});
    ASSERT_TRUE(waitUntil([&] { return a->service.raisedHands().size() == 4; }));
    // The open sheet keeps the three rows it was built with although the service now has four
    // hands, so a row can't shift under the host's finger.
    EXPECT_EQ(rowTexts(sheet), rows);

    // The keyboard starts on the rows: Down, then Enter allows carol.
    ASSERT_TRUE(waitUntil([&] { return sheet->list()->hasFocus(); }, 5000));
    const int sentBefore = allowsSent();
    // The first row, bob, is current when the list takes focus, so one Down lands on carol.
    QTest::keyClick(sheet->list(), Qt::Key_Down);
    QTest::keyClick(sheet->list(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([] { return ui::ModalLayer::top() == nullptr; }, 10'000));
    ASSERT_TRUE(waitUntil([&] { return allowsSent() == sentBefore + 1; }));
    EXPECT_EQ(server->framesFromUser(alice, "raise_hand").last(),
              (QJsonObject{{"type", "raise_hand"},
                           {"meetingId", meetingId},
                           {"action", "allow"},
                           {"targetUserId", carol}}));
    ASSERT_TRUE(waitUntil([&] { return !a->service.raisedHands().contains(carol); }));

    // Reopened from the pill: the hands of now. Escape and "关闭" allow nobody.
    struct Close {
        const char* what;
        std::function<void(RaiseHandListSheet*)> close;
    };
    for (const Close& c :
         {Close{"Escape",
                [](RaiseHandListSheet* s) { QTest::keyClick(s->list(), Qt::Key_Escape); }},
          Close{"关闭", [](RaiseHandListSheet* s) { s->closeButton()->click(); }}}) {
        SCOPED_TRACE(c.what);
        QTest::mouseClick(overlay->pill(), Qt::LeftButton);
        RaiseHandListSheet* again = openSheet();
        ASSERT_NE(again, nullptr);
        // Four hands were up and carol's went down, which leaves bob, u-html and u-late. The late
        // hand is counted now because the sheet is built anew at each opening.
        EXPECT_EQ(again->title(), "举手列表 (3)");
        EXPECT_EQ(again->closeButton()->text(), "关闭");
        c.close(again);
        ASSERT_TRUE(waitUntil([] { return ui::ModalLayer::top() == nullptr; }, 10'000));
        // Lets a wrongly sent allow reach the server before the count is checked; the total must
        // still be the one for carol.
        pump(50);
        EXPECT_EQ(allowsSent(), sentBefore + 1);
    }

    // A tap on a row allows that user.
    QTest::mouseClick(button, Qt::LeftButton);
    RaiseHandListSheet* third = openSheet();
    ASSERT_NE(third, nullptr);
    // visualRect is in viewport coordinates, so the click goes to the viewport and not to the
    // list. Row 0 is bob, whose hand has been up longest.
    const QRect first = third->list()->visualRect(third->list()->model()->index(0, 0));
    QTest::mouseClick(third->list()->viewport(), Qt::LeftButton, {}, first.center());
    ASSERT_TRUE(waitUntil([&] { return !a->service.raisedHands().contains(bob); }));
    EXPECT_FALSE(b->service.raisedHands().contains(bob));
    EXPECT_EQ(server->framesFromUser(alice, "raise_hand").last().value("targetUserId").toString(),
              bob);
}

// The page lays the overlay over the stage of everybody but a live room's
// audience, with the host's button for the creator.
TEST(RaiseHandOnThePage, OverlayByMeetingKindAndRole) {
    // `buttonName` is only read where an overlay is expected; the audience case leaves it empty.
    struct Case {
        const char* what;
        int type;
        bool creator;
        bool overlay;
        QString buttonName;
    };
    for (const Case& c : {Case{"a conference's participant", 0, false, true, "举手"},
                          Case{"a conference's host", 0, true, true, "举手列表"},
                          Case{"a live room's host", 1, true, true, "举手列表"},
                          Case{"a live room's audience", 1, false, false, {}}}) {
        SCOPED_TRACE(c.what);
        MeetingState state;
        MeetingTRTC room;
        MeetingSession session;
        state.enterMeeting(c.creator, false, "123456", "m1", 5, 7001, "周会", c.type, "sig");
        MeetingPage page(state, room, session);
        // Looked up by object name straight after construction, so the page has to create the
        // overlay in its constructor.
        auto* overlay = page.findChild<RaiseHandOverlay*>("raiseHandOverlay");
        EXPECT_EQ(overlay != nullptr, c.overlay);
        if (overlay) {
            EXPECT_EQ(overlay->handButton()->accessibleName(), c.buttonName);
            // The page works on the shared instance, and building it must already have started
            // that service on this meeting.
            EXPECT_EQ(RaiseHandService::instance().meetingId(), "m1");
        }
        // The shared services outlive the page, and every case enters the same "m1". Starting
        // again on the same id keeps the state, so without these resets one case would carry over
        // into the next.
        RaiseHandService::instance().reset();
        MuteControlService::instance().reset();
    }
}

}  // namespace
}  // namespace zelvora::test
