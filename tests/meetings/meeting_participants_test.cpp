// The participants panel against the devserver: the list and its order,
// names, online marks and count, the remove controls, the remove flow with
// its confirmation and answers, the frames it opens in, and a host removing
// a participant who is in the room (the real room engine, audience only).
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include "meeting_fixture.h"
#include "meetings/meeting_join.h"
#include "meetings/meeting_page.h"
#include "meetings/meeting_participants_panel.h"
#include "meetings/meeting_session.h"
#include "meetings/meeting_state.h"
#include "meetings/meeting_trtc.h"
#include "platform/haptics.h"
#include "platform/rtc/gst/gst_room_engine.h"
#include "platform/rtc/rtc_engine.h"
#include "support/accessibility_check.h"
#include "support/fake_rtc_engine.h"
#include "ui/alert_dialog.h"
#include "ui/curves.h"
#include "ui/modal_layer.h"
#include "ui/overlay_host.h"
#include "ui/toast.h"
#include "ui/toast_view.h"

namespace zelvora::test {
namespace {

using namespace zelvora::meetings;

// Every toast shown over a window, in order (a later one replaces the shown one).
class ToastLog : public QObject {
public:
    explicit ToastLog(QWidget* window) {
        // The log listens on the window's overlay host, since toasts arrive there as children. If
        // no host is returned, nothing is recorded.
        if (OverlayHost* host = OverlayHost::of(window)) host->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override {
        // The cast succeeds only for a toast that is fully constructed when it gets its parent. A
        // widget that passes the parent to its base constructor is announced too early to be seen
        // as a ToastView.
        if (e->type() == QEvent::ChildAdded)
            if (auto* toast = qobject_cast<ToastView*>(static_cast<QChildEvent*>(e)->child()))
                messages.append(toast->message());
        // Returning false lets the host handle the event as usual, so logging changes nothing on
        // screen.
        return false;
    }
    QStringList messages;
};

// The sort has to be stable. In the third case a, c1, b, c2, d becomes c1, c2, a, b, d: the
// creators move forward in the order they had and the others keep theirs.
TEST(MeetingParticipantOrder, TheCreatorComesFirstAndTheOthersKeepTheirOrder) {
    struct Case {
        QList<QPair<QString, bool>> in;
        QStringList out;
    };
    const Case cases[] = {
        {{{"a", false}, {"b", false}, {"c", true}}, {"c", "a", "b"}},
        {{{"c", true}, {"a", false}}, {"c", "a"}},
        {{{"a", false}, {"c1", true}, {"b", false}, {"c2", true}, {"d", false}},
         {"c1", "c2", "a", "b", "d"}},
        {{{"z", false}, {"y", false}, {"x", false}}, {"z", "y", "x"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        QList<MeetingParticipant> list;
        // The id doubles as the display name and the avatar stays empty, since only the flag and
        // the starting order should decide the result.
        for (const auto& [id, creator] : c.in) list.append({id, id, {}, creator});
        sortCreatorFirst(list);
        QStringList ids;
        for (const MeetingParticipant& p : list) ids.append(p.userId);
        EXPECT_EQ(ids, c.out);
    }
}

TEST(MeetingParticipantOrder, EntriesReadWithTheirDefaults) {
    const MeetingParticipant full =
        readMeetingParticipant(QJsonObject{{"userId", "u1"},
                                           {"displayName", "爱丽丝"},
                                           {"avatarUrl", "http://127.0.0.1/a.png"},
                                           {"isCreator", true}});
    EXPECT_EQ(full.userId, "u1");
    EXPECT_EQ(full.displayName, "爱丽丝");
    EXPECT_EQ(full.avatarUrl, "http://127.0.0.1/a.png");
    EXPECT_TRUE(full.isCreator);
    // An absent id or avatar reads as empty, and a null name gets the placeholder. The flag here
    // is the text "true", which is not a JSON boolean, so it does not make anyone the creator.
    const MeetingParticipant bare = readMeetingParticipant(
        QJsonObject{{"displayName", QJsonValue::Null}, {"isCreator", "true"}});
    EXPECT_EQ(bare.userId, "");
    EXPECT_EQ(bare.displayName, "未知用户");
    EXPECT_EQ(bare.avatarUrl, "");
    EXPECT_FALSE(bare.isCreator);
}

// The panel is built by hand over the fixture's own room. The devserver decides who is listed and
// the fake engine who is in the room, so a test can make the two differ.
class MeetingParticipantsTest : public MeetingFixture {
protected:
    void SetUp() override {
        MeetingFixture::SetUp();
        rtc::RtcEngine::setSharedForTesting(&engine);
        // The join environment is global, so a copy is kept and put back in TearDown. The
        // functions set below capture this fixture and must not outlive it.
        saved = meetingJoinEnvironment();
        meetingJoinEnvironment().api = [this]() -> ApiClient& { return *api; };
        meetingJoinEnvironment().myUserId = [this] { return alice; };
        window.resize(1200, 800);
        window.show();
        QApplication::setActiveWindow(&window);
        meetingId = createAsAlice("参会").value("id").toString();
        ASSERT_FALSE(meetingId.isEmpty());
        MeetingService bobs(*bobApi);
        // Bob joins on the server only, which puts him in the list of participants but not in the
        // fake engine's room.
        const QJsonObject joined = await(bobs.joinMeeting(meetingId));
        ASSERT_TRUE(joined.value("success").toBool());
    }
    void TearDown() override {
        while (ui::ModalLayer* layer = ui::ModalLayer::top()) layer->close();
        // Runs the pending deletions now, while the panel, the room and the window are all still
        // there.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The panel works on room, so it goes before the room is left. A test that opened none
        // leaves the pointer null, which delete accepts.
        delete panel;
        room.exitRoom();
        meetingJoinEnvironment() = saved;
        rtc::RtcEngine::setSharedForTesting(nullptr);
        dismissToast();
        MeetingFixture::TearDown();
    }
    // The room as alice sees it: alice and the given remote users.
    void enterRoom(const QStringList& remote) {
        int entered = 0;
        room.onEntered = [&] { ++entered; };
        await(room.enterRoom(true, false, 5, 7001, alice, "sig"));
        ASSERT_TRUE(waitUntil([&] { return entered == 1; })) << "never entered";
        room.onEntered = nullptr;
        for (const QString& id : remote) engine.fireRemoteUserEnterRoom(id);
        // The extra one is alice herself: with u-bob and u-zed the wait is for 3 members.
        ASSERT_TRUE(waitUntil([&] { return room.memberIds().size() == remote.size() + 1; }));
    }
    // Replaces the panel of an earlier call, so pointers into that one are dead afterwards. The
    // second argument picks whose client sends the requests, the fixture's api when null. It
    // returns once loading has ended, whether the load worked or failed.
    MeetingParticipantsPanel* open(bool host, ApiClient* through = nullptr) {
        delete panel;
        panel =
            new MeetingParticipantsPanel(meetingId, host, room, through ? *through : *api, &window);
        panel->resize(320, 600);
        panel->show();
        EXPECT_TRUE(waitUntil([&] { return !panel->loading(); })) << "never loaded";
        return panel;
    }
    QString participantsPath() const { return "/api/meeting/" + meetingId + "/participants"; }
    QString kickPath() const { return "/api/meeting/" + meetingId + "/kick"; }
    QStringList rowNames() const {
        QStringList names;
        for (MeetingParticipantRow* row : panel->rows()) names.append(row->nameLabel()->text());
        return names;
    }
    // Finds a row by its shown name, so names have to differ within a list; otherwise the first
    // match wins.
    MeetingParticipantRow* rowOf(const QString& name) const {
        for (MeetingParticipantRow* row : panel->rows())
            if (row->nameLabel()->text() == name) return row;
        return nullptr;
    }
    // Presses the row's remove button and returns the confirmation.
    ui::AlertDialog* askToRemove(const QString& name) {
        // Gives null when the row has no remove button or no dialog came up, so callers assert on
        // the result before using it. The dialog is looked for right after the click, without a
        // wait.
        MeetingParticipantRow* row = rowOf(name);
        EXPECT_NE(row, nullptr) << name.toStdString();
        if (!row || !row->removeButton()) return nullptr;
        row->removeButton()->click();
        ui::ModalLayer* layer = ui::ModalLayer::top();
        return layer ? qobject_cast<ui::AlertDialog*>(layer->content()) : nullptr;
    }

    FakeRtcEngine engine;
    MeetingTRTC room;
    MeetingJoinEnvironment saved;
    QWidget window;
    QString meetingId;
    MeetingParticipantsPanel* panel = nullptr;
};

TEST_F(MeetingParticipantsTest, CreatorFirstNamesOnlineMarksAndRemoveControlsOnlyForTheHost) {
    // u-zed is in the room but not in the scripted list, and that is how the count can be 3 while
    // only two rows are marked online.
    enterRoom({"u-bob", "u-zed"});
    // The server lists the creator last; one entry has no name.
    const QByteArray list = R"({"success":true,"data":[
        {"userId":"u-bob","displayName":"鲍勃"},
        {"userId":"u-x"},
        {"userId":"u-carol","displayName":"<i>卡罗尔</i>"},
        {"userId":")" + alice.toUtf8() +
                            R"(","displayName":"爱丽丝","isCreator":true}]})";
    for (const bool host : {true, false}) {
        // With status 200 and a body this scripts an answer rather than a failure. It serves one
        // request, so it is set again before each opening.
        server->failNextRequests(1, 200, "/appserver" + participantsPath(), list);
        open(host);
        EXPECT_EQ(panel->bodyState(), "list");
        EXPECT_EQ(rowNames(), (QStringList{"爱丽丝", "鲍勃", "未知用户", "<i>卡罗尔</i>"})) << host;
        for (MeetingParticipantRow* row : panel->rows()) {
            const QString name = row->nameLabel()->text();
            // One name in the list contains markup. Plain text shows its tags as ordinary
            // characters instead of drawing the name in italics.
            EXPECT_EQ(row->nameLabel()->textFormat(), Qt::PlainText);
            EXPECT_EQ(row->creatorTag() != nullptr, name == "爱丽丝") << name.toStdString();
            // Nobody removes the creator; only the host removes anyone.
            EXPECT_EQ(row->removeButton() != nullptr, host && name != "爱丽丝")
                << name.toStdString() << " host " << host;
            // A row is online when its user id is among the room's members. u-x and u-carol are
            // listed by the server but never entered.
            const bool online = name == "爱丽丝" || name == "鲍勃";
            EXPECT_EQ(row->statusLabel()->text(), online ? "● 在线" : "● 离线")
                << name.toStdString();
        }
        // The count is the room's, larger than the rows marked online.
        EXPECT_EQ(panel->countLabel()->text(), "3 人在线");
    }
    // u-zed has no row, so the count alone can react to this leave: three members become two.
    engine.fireRemoteUserLeaveRoom("u-zed", 0);
    ASSERT_TRUE(waitUntil([&] { return panel->countLabel()->text() == "2 人在线"; }))
        << panel->countLabel()->text().toStdString();
}

TEST_F(MeetingParticipantsTest, AFailedLoadShowsNoParticipantsAndNothingElse) {
    server->failNextRequests(1, 500, "/appserver" + participantsPath());
    // open waits for loading to end, so this also shows that a failed request does not leave the
    // panel loading for good.
    open(true);
    EXPECT_EQ(panel->bodyState(), "empty");
    EXPECT_TRUE(panel->participants().isEmpty());
    EXPECT_TRUE(panel->findChild<QLabel*>("participantsEmpty")->isVisible());
    EXPECT_EQ(panel->findChild<QLabel*>("participantsEmpty")->text(), "暂无参与者");
    // The room is not entered in this test, so its count is 0 whatever the list request answered.
    EXPECT_EQ(panel->countLabel()->text(), "0 人在线");
    EXPECT_EQ(shownToastText(), QString());
}

TEST_F(MeetingParticipantsTest, RemovingAsksFirstThenKicksToastsAndReloadsOrSaysWhyNot) {
    // Earlier tests may have pulsed already, so the test counts on from the number found here.
    const int pulses = Haptics::current().pulses();
    struct Case {
        const char* what;
        bool confirm;
        ApiClient* through;   // whose request it is
        QByteArray scripted;  // a scripted kick answer, when set
        QString toast;        // after the answer; empty: none
        bool kicks;           // a kick request reaches the server
        bool removed;         // bob is gone from the server's list
    };
    // The order matters: the first three cases leave bob in the meeting, which the start of each
    // round relies on, and the last one removes him.
    const Case cases[] = {
        {"cancelled", false, api, {}, {}, false, false},
        {"refused with a message", true, bobApi.get(), {}, "只有会议创建者可以这样做", true, false},
        {"refused without one", true, api, R"({"success":false})", "操作失败", true, false},
        {"done", true, api, {}, "已移除 鲍勃", true, true},
    };
    // Requests are counted over the whole test, so this is a running total. After the four cases
    // it stands at 0, 1, 2 and 3.
    int kicks = 0;
    int pulsesExpected = pulses;
    for (const Case& c : cases) {
        // Opened as host in each case, so the remove button is there even when the requests go out
        // as bob. It is then the server that refuses, and the toast shows the server's own text.
        // The scripted refusal carries no text, so the general one appears.
        open(true, c.through);
        ASSERT_EQ(rowNames(), (QStringList{"爱丽丝", "鲍勃"})) << c.what;
        // Taken after the first load has ended, so a reload shows up as exactly one more.
        const qsizetype loads = requestsTo(participantsPath()).size();
        if (!c.scripted.isEmpty())
            server->failNextRequests(1, 200, "/appserver" + kickPath(), c.scripted);
        ui::AlertDialog* alert = askToRemove("鲍勃");
        ASSERT_NE(alert, nullptr) << c.what;
        // The pulse belongs to pressing the remove button and not to confirming, so the cancelled
        // case adds one as well.
        EXPECT_EQ(Haptics::current().pulses(), ++pulsesExpected) << c.what;
        EXPECT_EQ(alert->titleLabel()->text(), "移除参与者");
        EXPECT_EQ(alert->messageLabel()->text(), "确定要将 鲍勃 移出会议吗？");
        EXPECT_EQ(alert->cancelButton()->text(), "取消");
        EXPECT_EQ(alert->confirmButton()->text(), "移除");
        // "取消" is where the keyboard starts, and the barrier does not close it.
        EXPECT_TRUE(alert->cancelButton()->hasFocus()) << c.what;
        // A click close to the corner lands on the barrier outside the dialog. The same dialog
        // must still be on top afterwards, so a stray click cannot answer the question.
        QTest::mouseClick(ui::ModalLayer::top(), Qt::LeftButton, {}, QPoint(5, 5));
        ASSERT_EQ(ui::ModalLayer::top() ? ui::ModalLayer::top()->content() : nullptr, alert);
        (c.confirm ? alert->confirmButton() : alert->cancelButton())->click();
        if (c.kicks) ++kicks;
        if (!c.toast.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] { return shownToastText() == c.toast; }))
                << c.what << ": " << shownToastText().toStdString();
        }
        ASSERT_TRUE(waitUntil([&] { return requestsTo(kickPath()).size() == kicks; })) << c.what;
        if (c.removed) {
            ASSERT_TRUE(waitUntil([&] { return rowNames() == QStringList{"爱丽丝"}; }))
                << c.what << ": the list was not loaded again";
            EXPECT_EQ(requestsTo(participantsPath()).size(), loads + 1);
        } else {
            // Waiting for no change would succeed at once, so the event loop is run a little
            // longer to give an unwanted reload time to appear.
            pump(50);
            EXPECT_EQ(rowNames(), (QStringList{"爱丽丝", "鲍勃"})) << c.what;
            EXPECT_EQ(requestsTo(participantsPath()).size(), loads) << c.what;
        }
        if (c.toast.isEmpty()) {
            EXPECT_EQ(shownToastText(), QString()) << c.what;
        }
        // Cleared so the next case cannot be satisfied by the toast of this one.
        dismissToast();
    }
}

TEST_F(MeetingParticipantsTest, ASidePanelFromTheRightOnAWideWindowAndASheetOnANarrowOne) {
    MeetingState state;
    MeetingSession session;
    // Entered as creator and with the id of the fixture's meeting, so the page should open the
    // panel as host and load alice and bob from the devserver.
    state.enterMeeting(true, false, "123456", meetingId, 5, 7001, "参会", 0, "sig");
    auto* page = new MeetingPage(state, room, session, &window);
    page->setGeometry(window.rect());
    page->show();
    struct Case {
        QSize size;
        bool side;
    };
    // One width on either side of the switch between panel and sheet. The exact width where it
    // switches is not pinned here.
    for (const Case& c : {Case{{1200, 800}, true}, Case{{420, 800}, false}}) {
        window.resize(c.size);
        QCoreApplication::processEvents();
        page->openParticipantsPanel();
        ui::ModalLayer* layer = ui::ModalLayer::top();
        ASSERT_NE(layer, nullptr);
        auto* shown = layer->findChild<MeetingParticipantsPanel*>();
        ASSERT_NE(shown, nullptr);
        ASSERT_TRUE(waitUntil([&] { return !shown->loading(); }));
        // The page's meeting, and the page's user as host.
        EXPECT_EQ(shown->participants().size(), 2);
        // Row 0 is the creator, who never has a remove button, so only row 1 can show that the
        // page passed on the host role. value() gives null when there is no such row, which the
        // assertion catches.
        ASSERT_NE(shown->rows().value(1), nullptr);
        EXPECT_NE(shown->rows().value(1)->removeButton(), nullptr);
        QWidget* frame = layer->content();
        if (c.side) {
            EXPECT_EQ(layer->accessibleName(), "关闭参与者面板");
            auto* slide = layer->findChild<QVariantAnimation*>("participantsSlide");
            ASSERT_NE(slide, nullptr);
            EXPECT_EQ(slide->duration(), MeetingParticipantsFrame::kSlideMs);
            EXPECT_EQ(slide->easingCurve(), ui::easeOut());
            // The slide ends with the panel against the right edge: at a width of 1200 it stops at
            // x 880.
            ASSERT_TRUE(waitUntil([&] { return frame->x() == c.size.width() - 320; }))
                << "the panel never slid in: x " << frame->x();
            EXPECT_EQ(frame->width(), 320);
            EXPECT_EQ(frame->height(), c.size.height());
            // A tap on the barrier closes it.
            QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(100, 100));
        } else {
            EXPECT_EQ(layer->accessibleName(), QString());
            // At a height of 800 the sheet is 520 high. Its bottom edge meets the window's, so it
            // starts at y 280.
            EXPECT_EQ(frame->height(), qRound(c.size.height() * 0.65));
            EXPECT_EQ(frame->width(), c.size.width());
            EXPECT_EQ(frame->y() + frame->height(), c.size.height());
            QTest::keyClick(layer, Qt::Key_Escape);
        }
        ASSERT_TRUE(waitUntil([&] { return ui::ModalLayer::top() == nullptr; }))
            << "the panel did not close";
        // Deletes the closed layer before the next round opens its own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The window is the page's parent and outlives this test body, but state and session are
    // locals. The page is deleted by hand so that it goes before the objects it was built over.
    delete page;
}

TEST_F(MeetingParticipantsTest, TheSidePanelWorksFromTheKeyboardAndReadsWell) {
    bool closed = false;
    // The awaited call ends when the panel closes, so the flag shows that the caller really goes
    // on and not just that the layer is gone. The lambda is kept in a variable because the
    // suspended coroutine reaches its captures through it.
    auto run = [&]() -> QCoro::Task<void> {
        co_await openMeetingParticipants(&window, meetingId, true, room, *api);
        closed = true;
    };
    // A QCoro task starts running when called and goes on after its handle is dropped, so the
    // layer can be looked up on the next line.
    run();
    ui::ModalLayer* layer = ui::ModalLayer::top();
    ASSERT_NE(layer, nullptr);
    auto* shown = layer->findChild<MeetingParticipantsPanel*>();
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !shown->loading(); }));
    const AccessibilityReport report = checkAccessibility(layer);
    EXPECT_TRUE(report.clean()) << report.describe().toStdString();
    QStringList names;
    // The tab order holds QPointers, so an entry whose widget has been deleted is skipped.
    for (const QPointer<QWidget>& w : report.tabOrder)
        if (w) names.append(w->accessibleName());
    EXPECT_TRUE(names.contains("关闭")) << names.join(", ").toStdString();
    // The name of the button includes the person, so the remove buttons of different rows can be
    // told apart without seeing them.
    EXPECT_TRUE(names.contains("移出鲍勃")) << names.join(", ").toStdString();
    // The close button closes it from the keyboard.
    auto* close = layer->findChild<QPushButton*>("participantsClose");
    ASSERT_NE(close, nullptr);
    close->setFocus();
    QTest::keyClick(close, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return closed; })) << "the panel did not close";
}

TEST_F(MeetingParticipantsTest, AHostsKickTakesCarolOutOfTheRoom) {
    // A live room: carol is in it as audience, which is signalling only (no
    // media); alice, the host, never enters it here.
    meetingId = createAsAlice("直播", 1).value("id").toString();
    ASSERT_FALSE(meetingId.isEmpty());
    rtc::GstRoomEngine gst;
    gst.setServerUrl(server->roomServerUrl());
    // Replaces the fake engine for carol's side with the real one, pointed at the devserver's room
    // server.
    rtc::RtcEngine::setSharedForTesting(&gst);
    // Overrides what SetUp installed, so the join below is made as carol. The panel opened later
    // gets the fixture's api passed in and still asks as alice.
    meetingJoinEnvironment().api = [this]() -> ApiClient& { return *carolApi; };
    meetingJoinEnvironment().myUserId = [this] { return carol; };
    QWidget carolWindow;
    carolWindow.resize(400, 700);
    carolWindow.show();
    ToastLog carolSees(&carolWindow);
    MeetingSession& carolSession = MeetingSession::instance();
    // Carol's toasts go to her own window, which keeps them apart from the host's over the
    // fixture's window.
    carolSession.setToastContext([&carolWindow] { return &carolWindow; });
    MeetingState& carolState = MeetingState::instance();
    // Declared after gst and carolWindow, so it runs before they are destroyed, also when an
    // ASSERT returns early. The room is left before the fake is put back, so the exit goes to the
    // engine carol entered with. The toast context is dropped because it refers to carolWindow.
    auto cleanUp = qScopeGuard([&] {
        carolSession.setToastContext({});
        MeetingTRTC::instance().exitRoom();
        carolState.reset();
        rtc::RtcEngine::setSharedForTesting(&engine);
    });
    await(joinFromHistory(&carolWindow, QJsonObject{{"id", meetingId}}));
    ASSERT_EQ(carolState.status(), MeetingStatus::joining);
    // The join leaves carol in the joining state. No page is there to start the session in this
    // test, so it is started by hand, and that takes her into the room.
    await(carolSession.start());
    ASSERT_TRUE(waitUntil([&] { return carolState.isActive(); })) << "carol never entered the room";
    ASSERT_TRUE(MeetingTRTC::instance().inRoom());

    open(true);
    // This meeting was made in the test, so bob, who joined the one from SetUp, is not listed.
    ASSERT_EQ(rowNames(), (QStringList{"爱丽丝", "卡罗尔"}));
    ui::AlertDialog* alert = askToRemove("卡罗尔");
    ASSERT_NE(alert, nullptr);
    alert->confirmButton()->click();
    // The log keeps every message, so it does not matter if another toast has already replaced
    // this one on screen.
    ASSERT_TRUE(waitUntil([&] { return carolSees.messages.contains("你已被移出会议"); }))
        << "carol was told: " << carolSees.messages.join(" | ").toStdString();
    EXPECT_EQ(carolState.status(), MeetingStatus::idle);
    EXPECT_FALSE(MeetingTRTC::instance().inRoom());
    ASSERT_TRUE(waitUntil([&] { return rowNames() == QStringList{"爱丽丝"}; }));
    // That message is for the host. Seeing it here would mean the toasts of the two sides had been
    // mixed up.
    EXPECT_FALSE(carolSees.messages.contains("已移除 卡罗尔"));
}

}  // namespace
}  // namespace zelvora::test
