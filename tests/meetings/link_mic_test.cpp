// Link-mic in a live room over the real devserver: alice hosts, bob watches;
// each has a link-mic manager on a socket of his own. The round trips of
// asking, approving, inviting and ending; an approval that comes when bob no
// longer asks; the frame shapes the manager leaves alone; the panels and the
// sheet, from the keyboard; and the room role following the link.
#include <QApplication>
#include <QKeyEvent>
#include <QSignalSpy>

#include "meetings/link_mic_manager.h"
#include "meetings/link_mic_panels.h"
#include "meetings/meeting_join.h"
#include "meetings/meeting_page.h"
#include "meetings/meeting_session.h"
#include "meetings/meeting_state.h"
#include "meetings/meeting_trtc.h"
#include "platform/rtc/rtc_engine.h"
#include "room_client_fixture.h"
#include "support/fake_rtc_engine.h"
#include "ui/modal_layer.h"
#include "ui/toast.h"
#include "ui/tokens.h"

namespace zelvora::test {
namespace {

using namespace zelvora::meetings;

// What the page's listeners were told.
struct LinkMicCalls {
    // Statuses in the order onStatusChanged reported them. Tests compare the whole list, so a
    // report too many fails just as a missing one does.
    QList<MyLinkMicStatus> told;
    QList<LinkMicRequest> requests;
    int rejected = 0;
    // Assigning a fresh value resets each field to its initialiser, so a field added later is
    // covered too. The object itself stays in place, so handlers that refer to it keep working.
    void clear() { *this = {}; }
};

// The handlers hold `calls` by reference, so it has to stay alive for as long as the manager may
// still report. Handlers set on the manager before are replaced.
void listenTo(LinkMicManager& m, LinkMicCalls& calls) {
    m.onStatusChanged = [&calls](MyLinkMicStatus s) { calls.told.append(s); };
    m.onRequest = [&calls](const LinkMicRequest& r) { calls.requests.append(r); };
    m.onRejected = [&calls] { ++calls.rejected; };
}

// Keeps the manager's order and any duplicates, so comparing with a one-element list also shows
// that nobody was linked twice.
QStringList linkedIds(const LinkMicManager& m) {
    QStringList ids;
    for (const LinkMicUser& u : m.linkedUsers()) ids.append(u.userId);
    return ids;
}

QStringList pendingIds(const LinkMicManager& m) {
    QStringList ids;
    for (const LinkMicRequest& r : m.pendingRequests()) ids.append(r.userId);
    return ids;
}

// Two managers talk through the real server, each on its own client's socket. Both take their
// current meeting from liveId and noMeeting here, so changing either field changes the answer for
// host and viewer alike.
class LinkMicTest : public RoomClientFixture {
protected:
    // A failed ASSERT in the base SetUp returns instead of throwing, hence the check before the
    // base's clients are used. The meeting has to exist and bob has to have joined before the
    // managers start to talk about it.
    void SetUp() override {
        RoomClientFixture::SetUp();
        if (HasFatalFailure()) return;
        const QJsonObject live = createAsAlice(QStringLiteral("直播间"), 1);
        liveId = live.value("meetingId").toString();
        ASSERT_FALSE(liveId.isEmpty());
        const QJsonObject joined = await(MeetingService(*bobGraph->api).joinMeeting(liveId));
        ASSERT_TRUE(joined.value("success").toBool());
        // The managers are made before the inbox connections below. Qt runs direct connections in
        // the order they were made, so once a frame is in an inbox that client's manager has
        // already handled it, and tests may check its state right after delivered().
        host = makeManager(aliceRoom->socket, alice, QStringLiteral("爱丽丝"), {}, hostCalls);
        viewer = makeManager(bobRoom->socket, bob, QStringLiteral("鲍勃"),
                             QStringLiteral("http://127.0.0.1:9/bob.png"), viewerCalls);
        // What each client's socket hands to its in-room services, in order.
        for (auto [client, inbox] :
             {std::pair{aliceRoom.get(), &hostInbox}, std::pair{bobRoom.get(), &viewerInbox}})
            QObject::connect(&client->socket, &MeetingSocket::inRoomFrame, &client->socket,
                             [inbox](const QJsonObject& f) {
                                 // Keeps just the inner "data" object, so "action" and
                                 // "targetUserId" are top-level keys in the inboxes.
                                 if (f.value("type").toString() == "link_mic")
                                     inbox->append(f.value("data").toObject());
                             });
    }
    void TearDown() override {
        // The managers go first, because their environment sends through the sockets of clients
        // that the base fixture takes down. After a SetUp that stopped early both pointers are
        // null, and reset() then does nothing.
        host.reset();
        viewer.reset();
        RoomClientFixture::TearDown();
    }

    // Builds a manager whose surroundings are the fixture: frames go out through the given socket,
    // identity comes from the arguments, and reports land in `calls`. The socket and `calls` are
    // held by reference and must outlive the manager's use of them.
    std::unique_ptr<LinkMicManager> makeManager(MeetingSocket& socket, const QString& userId,
                                                const QString& name, const QString& avatar,
                                                LinkMicCalls& calls) {
        LinkMicManager::Environment env;
        env.send = [&socket](const QJsonObject& f) { return socket.send(f); };
        // Evaluated on each call, not fixed at construction. A test can therefore flip noMeeting
        // or reassign liveId halfway through and the existing managers follow.
        env.currentMeetingId = [this]() -> std::optional<QString> {
            if (noMeeting) return std::nullopt;
            return liveId;
        };
        // Captured by value, since the manager asks for preferences long after the strings passed
        // to makeManager are gone. A key other than these three yields an empty string.
        env.preference = [userId, name, avatar](const QString& key) {
            if (key == "userId") return userId;
            if (key == "displayName") return name;
            if (key == "avatarUrl") return avatar;
            return QString();
        };
        auto m = std::make_unique<LinkMicManager>(socket, env);
        listenTo(*m, calls);
        return m;
    }

    // The "link_mic" frames the server received from a user, by action.
    QList<QJsonObject> sentBy(const QString& userId, const QString& action) const {
        QList<QJsonObject> out;
        // A client's outgoing frame is flat, with "action" beside "type". Frames that a socket
        // delivers carry it inside "data", so the two kinds need different lookups.
        for (const QJsonObject& f : server->framesFromUser(userId, "link_mic"))
            if (f.value("action").toString() == action) out.append(f);
        return out;
    }
    // The same once the server has at least `n` of them (a send takes a turn of the loop).
    QList<QJsonObject> sentBy(const QString& userId, const QString& action, qsizetype n) {
        // The result of the wait is dropped on purpose of the callers' checks: after a timeout
        // they get fewer than `n` frames, and value(0) on an empty list gives an empty object that
        // fails the comparison.
        waitUntil([&] { return sentBy(userId, action).size() >= n; });
        return sentBy(userId, action);
    }
    // Everything bob's socket wrote so far has reached the server.
    void flushBob() {
        // A WebSocket keeps messages in order, so once the server has this ping it also has what
        // was written to the connection before it. Earlier pings stay in the server's list, hence
        // the comparison with the count taken first. Tests use this before asserting that
        // something was not sent.
        const qsizetype before = server->framesFromUser(bob, "ping").size();
        bobGraph->ws->send(QJsonObject{{"type", "ping"}});
        ASSERT_TRUE(waitUntil([&] { return server->framesFromUser(bob, "ping").size() > before; }));
    }
    // Waits until the client's socket delivered a link-mic frame of `action`
    // (with `target` as "targetUserId" when given) beyond the first `seen`.
    bool delivered(const QList<QJsonObject>& inbox, const QString& action, qsizetype seen = 0,
                   const QString& target = {}) {
        // `seen` is the inbox size noted before the action under test. With three old entries and
        // `seen` at 3, the search starts at index 3, so an older frame of the same action cannot
        // satisfy it. The inbox is a reference and is reread on each try.
        return waitUntil([&] {
            for (qsizetype i = seen; i < inbox.size(); ++i)
                if (inbox[i].value("action").toString() == action &&
                    (target.isEmpty() || inbox[i].value("targetUserId").toString() == target))
                    return true;
            return false;
        });
    }

    // Brings bob to a status through the room.
    void bringViewerTo(const QString& how) {
        // Even for "cancelled" the host has to hold the request before bob withdraws it, because
        // that leaves the host with a request it can still approve. A failed ASSERT in here leaves
        // just this helper, so a caller that must not go on checks HasFatalFailure().
        if (how == "requesting" || how == "cancelled") {
            viewer->requestLinkMic();
            ASSERT_TRUE(waitUntil([&] { return pendingIds(*host).contains(bob); }));
            if (how == "cancelled") viewer->cancelLinkMicRequest();
        } else if (how == "invited" || how == "linked") {
            // The server issues this invitation itself, without the host's manager taking part.
            // The host's linked list gains bob when his acceptance comes through the room.
            ASSERT_EQ(server->sendLinkMicInvite(liveId, bob), 1);
            ASSERT_TRUE(waitUntil([&] { return viewer->myStatus() == MyLinkMicStatus::invited; }));
            if (how == "linked") {
                viewer->acceptInvite();
                // The viewer counts himself linked as soon as he accepts, so the wait is on the
                // host's list, which changes after the round trip.
                ASSERT_TRUE(waitUntil([&] { return linkedIds(*host).contains(bob); }));
            }
        }
    }

    QString liveId;
    // While true, both managers are told that no meeting is running; liveId keeps its value, so
    // setting this back to false restores the same meeting.
    bool noMeeting = false;
    std::unique_ptr<LinkMicManager> host, viewer;
    LinkMicCalls hostCalls, viewerCalls;
    // Both lists keep growing for the whole test, across table rows as well. Tests note the size
    // before an action and look past it. The connections made in SetUp point at these members.
    QList<QJsonObject> hostInbox, viewerInbox;
};

TEST_F(LinkMicTest, AskApproveAndEndGoRoundTheRoom) {
    viewer->requestLinkMic();
    EXPECT_EQ(viewer->myStatus(), MyLinkMicStatus::requesting);
    // Asking changes the status without a report to onStatusChanged. Accepting an invitation, in
    // contrast, is reported.
    EXPECT_TRUE(viewerCalls.told.isEmpty());
    // The request passes through the server on its way to the host, so after this wait the server
    // is sure to have the frame read below.
    ASSERT_TRUE(waitUntil([&] { return host->pendingRequests().size() == 1; }));
    // The frame as sent: flat, from the preferences.
    const QJsonObject asked = sentBy(bob, "request").value(0);
    // The whole object is compared, so an additional key fails too. The frame carries no user id;
    // the id the host sees for bob is added on the way.
    EXPECT_EQ(asked, (QJsonObject{{"type", "link_mic"},
                                  {"action", "request"},
                                  {"meetingId", liveId},
                                  {"userName", "鲍勃"},
                                  {"userAvatar", "http://127.0.0.1:9/bob.png"}}));
    // The host sees the server's account of bob.
    const LinkMicRequest expected{bob, QStringLiteral("鲍勃"), QString()};
    // The third field is empty although bob's frame carried an avatar address: the host does not
    // get the value bob sent.
    EXPECT_EQ(host->pendingRequests().first(), expected);
    ASSERT_EQ(hostCalls.requests.size(), 1);
    EXPECT_EQ(hostCalls.requests.first(), expected);

    host->approveRequest(bob);
    // The host's lists change at once.
    EXPECT_TRUE(host->pendingRequests().isEmpty());
    EXPECT_EQ(host->linkedUsers(), (QList<LinkMicUser>{{bob, QStringLiteral("鲍勃")}}));
    ASSERT_TRUE(waitUntil([&] { return viewer->myStatus() == MyLinkMicStatus::linked; }));
    EXPECT_EQ(viewerCalls.told, QList<MyLinkMicStatus>{MyLinkMicStatus::linked});

    // The host's "结束" on bob: bob leaves the stage, the host stays as it is.
    const qsizetype seen = viewerInbox.size();
    host->endLinkMic(bob);
    EXPECT_TRUE(host->linkedUsers().isEmpty());
    EXPECT_EQ(host->myStatus(), MyLinkMicStatus::none);
    // Ending a guest's link changes the host's lists but not the host's own status, so its status
    // listener hears nothing.
    EXPECT_TRUE(hostCalls.told.isEmpty());
    EXPECT_EQ(sentBy(alice, "end", 1).value(0).value("targetUserId").toString(), bob);
    ASSERT_TRUE(delivered(viewerInbox, "ended", seen));
    EXPECT_EQ(viewer->myStatus(), MyLinkMicStatus::none);
    EXPECT_EQ(viewerCalls.told,
              (QList<MyLinkMicStatus>{MyLinkMicStatus::linked, MyLinkMicStatus::none}));
}

TEST_F(LinkMicTest, AnInvitationAcceptedLinksAtOnceAndTheViewersOwnEndNamesItself) {
    bringViewerTo("invited");
    EXPECT_EQ(viewer->invite(), (LinkMicUser{alice, QStringLiteral("爱丽丝")}));
    EXPECT_EQ(viewerCalls.told, QList<MyLinkMicStatus>{MyLinkMicStatus::invited});
    viewer->acceptInvite();
    EXPECT_EQ(viewer->myStatus(), MyLinkMicStatus::linked);
    EXPECT_FALSE(viewer->invite());
    EXPECT_EQ(viewerCalls.told.last(), MyLinkMicStatus::linked);
    ASSERT_TRUE(waitUntil([&] { return linkedIds(*host) == QStringList{bob}; }));

    const qsizetype seen = hostInbox.size();
    viewer->endLinkMic();
    // Called without an argument, endLinkMic() names the user's own id as the target. The host's
    // end of bob earlier carries the same target, so the server can treat both alike when it tells
    // the room.
    EXPECT_EQ(sentBy(bob, "end", 1).value(0), (QJsonObject{{"type", "link_mic"},
                                                           {"action", "end"},
                                                           {"meetingId", liveId},
                                                           {"targetUserId", bob}}));
    EXPECT_EQ(viewer->myStatus(), MyLinkMicStatus::none);
    EXPECT_EQ(viewerCalls.told.last(), MyLinkMicStatus::none);
    ASSERT_TRUE(delivered(hostInbox, "ended", seen));
    EXPECT_TRUE(host->linkedUsers().isEmpty());
    // The echo of bob's own end tells him nothing twice.
    ASSERT_TRUE(delivered(viewerInbox, "ended"));
    EXPECT_EQ(viewerCalls.told.count(MyLinkMicStatus::none), 1);
}

TEST_F(LinkMicTest, CancellingAndDecliningSendNothing) {
    bringViewerTo("cancelled");
    EXPECT_EQ(viewer->myStatus(), MyLinkMicStatus::none);
    bringViewerTo("invited");
    viewer->declineInvite();
    EXPECT_EQ(viewer->myStatus(), MyLinkMicStatus::none);
    EXPECT_FALSE(viewer->invite());
    // Neither told the listener; only the invitation did.
    EXPECT_EQ(viewerCalls.told, QList<MyLinkMicStatus>{MyLinkMicStatus::invited});
    // Absence can be asserted only after the flush; otherwise a frame still on its way would be
    // missed. The single "request" expected below comes from bringing bob to "cancelled".
    flushBob();
    QStringList actions;
    for (const QJsonObject& f : server->framesFromUser(bob, "link_mic"))
        actions.append(f.value("action").toString());
    EXPECT_EQ(actions, QStringList{"request"});
    // The host keeps the request until it answers.
    EXPECT_EQ(pendingIds(*host), QStringList{bob});
}

TEST_F(LinkMicTest, AnApprovalGoesOnStageOnlyWhileTheRequestStands) {
    // One row per state bob can be in when the host's approval arrives: `after` is his status once
    // he has handled it.
    struct Case {
        const char* how;
        MyLinkMicStatus after;
        bool answersEnd;  // bob tells the room his link is over
    };
    // approveRequest lists bob as linked on the host's side straight away. Where he no longer
    // asks, his manager answers with an "end" naming himself, which takes him off that list again.
    // A bob who is linked already has nothing to correct and stays silent.
    const Case cases[] = {
        {"requesting", MyLinkMicStatus::linked, false},
        {"cancelled", MyLinkMicStatus::none, true},
        {"invited", MyLinkMicStatus::invited, true},
        {"linked", MyLinkMicStatus::linked, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // This clears the managers' state between rows; with a dot instead of the arrow it would
        // destroy them. The subscription and the listeners survive, as the rows after the first
        // depend on both.
        host->reset();
        viewer->reset();
        hostCalls.clear();
        viewerCalls.clear();
        bringViewerTo(c.how);
        if (HasFatalFailure()) return;
        const bool invited = viewer->invite().has_value();
        // The server's record and the inboxes are not emptied between rows, so each row measures
        // the difference from these counts.
        const qsizetype ends = sentBy(bob, "end").size();
        const qsizetype seenByViewer = viewerInbox.size();
        const qsizetype seenByHost = hostInbox.size();
        // Getting bob into position is reported as well: "invited" leaves one report and "linked"
        // two, invited and then linked. mid(toldBefore) skips those, so for "linked" mid(2) has to
        // be empty, while for "requesting" mid(0) has to be just linked.
        const qsizetype toldBefore = viewerCalls.told.size();
        const QList<MyLinkMicStatus> toldOnStage = QString(c.how) == "requesting"
                                                       ? QList{MyLinkMicStatus::linked}
                                                       : QList<MyLinkMicStatus>{};
        // In the "invited" and "linked" rows the host has no request from bob. Approving still
        // sends the frame, which is how an unasked approval reaches him here.
        host->approveRequest(bob);
        ASSERT_TRUE(delivered(viewerInbox, "approved", seenByViewer));
        EXPECT_EQ(viewer->myStatus(), c.after);
        EXPECT_EQ(viewerCalls.told.mid(toldBefore), toldOnStage);
        // The answer, if there is one, was written before this ping, so the count that follows is
        // final for both kinds of row.
        flushBob();
        ASSERT_EQ(sentBy(bob, "end").size(), ends + (c.answersEnd ? 1 : 0));
        if (c.answersEnd) {
            EXPECT_EQ(sentBy(bob, "end").last().value("targetUserId").toString(), bob);
            // The host's list loses bob again once the room hears it.
            ASSERT_TRUE(delivered(hostInbox, "ended", seenByHost, bob));
            EXPECT_FALSE(linkedIds(*host).contains(bob));
            // bob's own echo leaves his side (and an open invitation) alone.
            ASSERT_TRUE(delivered(viewerInbox, "ended", seenByViewer, bob));
            EXPECT_EQ(viewer->myStatus(), c.after);
            EXPECT_EQ(viewer->invite().has_value(), invited);
            EXPECT_EQ(viewerCalls.told.mid(toldBefore), toldOnStage);
        } else {
            // In the "linked" row bob was on the list before the approval, so this also checks
            // that he is not added again.
            EXPECT_EQ(linkedIds(*host), QStringList{bob});
        }
    }
}

TEST_F(LinkMicTest, ARejectionPutsTheViewerBackAndSaysSo) {
    bringViewerTo("requesting");
    host->rejectRequest(bob);
    EXPECT_TRUE(host->pendingRequests().isEmpty());
    // A rejection sets off two callbacks, onRejected and a status report of none. Either one
    // missing fails this test.
    ASSERT_TRUE(waitUntil([&] { return viewerCalls.rejected == 1; }));
    EXPECT_EQ(viewer->myStatus(), MyLinkMicStatus::none);
    EXPECT_EQ(viewerCalls.told, QList<MyLinkMicStatus>{MyLinkMicStatus::none});
}

TEST_F(LinkMicTest, TheHostsListsKeepOneEntryPerUser) {
    struct Case {
        const char* name;
        // Runs after the host is reset and before the approval under test, to put the host's lists
        // into the row's starting state.
        std::function<void()> before;
        QString approve;
        QList<LinkMicUser> linked;
    };
    const QString carolId = carol;
    const Case cases[] = {
        {"approving somebody whose request is gone still links, without a name",
         [] {},
         carolId,
         {{carolId, QString()}}},
        {"approving somebody linked already adds nobody twice",
         [&] {
             // Nothing is pending yet, so carol is linked without a name. The request that follows
             // does bring a name, but the second approval keeps the existing entry and merely
             // clears the request, which is why the expected name stays empty.
             host->approveRequest(carolId);
             host->handleLinkMicFrame({{"type", "link_mic"},
                                       {"data", QJsonObject{{"action", "request"},
                                                            {"meetingId", liveId},
                                                            {"userId", carolId},
                                                            {"userName", "卡罗尔"}}}});
         },
         carolId,
         {{carolId, QString()}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host->reset();
        const qsizetype approvals = sentBy(alice, "approve").size();
        c.before();
        host->approveRequest(c.approve);
        EXPECT_TRUE(host->pendingRequests().isEmpty());
        EXPECT_EQ(host->linkedUsers(), c.linked);
        // The second row sends two approvals, both to carol, so the target checked below is the
        // same whichever of them has arrived.
        ASSERT_TRUE(waitUntil([&] { return sentBy(alice, "approve").size() > approvals; }));
        EXPECT_EQ(sentBy(alice, "approve").last().value("targetUserId").toString(), c.approve);
    }
}

TEST_F(LinkMicTest, WithoutACurrentMeetingNothingIsSentOrChanged) {
    bringViewerTo("requesting");
    noMeeting = true;
    // Taken while bob's request is already recorded, so the comparison at the end shows that
    // nothing was added to it.
    const QList<QJsonObject> before = server->framesFromUser(bob, "link_mic");
    const QList<QJsonObject> hostBefore = server->framesFromUser(alice, "link_mic");
    struct Case {
        const char* name;
        LinkMicManager* m;
        std::function<void(LinkMicManager&)> op;
    };
    const Case cases[] = {
        {"request", viewer.get(), [](LinkMicManager& m) { m.requestLinkMic(); }},
        {"accept", viewer.get(), [](LinkMicManager& m) { m.acceptInvite(); }},
        {"own end", viewer.get(), [](LinkMicManager& m) { m.endLinkMic(); }},
        {"approve", host.get(), [&](LinkMicManager& m) { m.approveRequest(bob); }},
        {"reject", host.get(), [&](LinkMicManager& m) { m.rejectRequest(bob); }},
        {"guest's end", host.get(), [&](LinkMicManager& m) { m.endLinkMic(bob); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.op(*c.m);
        EXPECT_EQ(viewer->myStatus(), MyLinkMicStatus::requesting);
        EXPECT_EQ(pendingIds(*host), QStringList{bob});
        EXPECT_TRUE(host->linkedUsers().isEmpty());
    }
    // A frame that crosses the room meanwhile is no longer taken either.
    noMeeting = false;
    // The host needs a current meeting to send its rejection, so one is lent for this single call.
    // noMeeting is set again before the event loop turns, so the server's answer reaches bob's
    // manager while no meeting runs.
    host->rejectRequest(bob);
    noMeeting = true;
    // No event loop turn has happened since the rejection, so its frame cannot be in the inbox yet
    // and this count is a valid starting point.
    const qsizetype seen = viewerInbox.size();
    ASSERT_TRUE(delivered(viewerInbox, "rejected", seen));
    EXPECT_EQ(viewer->myStatus(), MyLinkMicStatus::requesting);
    EXPECT_EQ(viewerCalls.rejected, 0);
    flushBob();
    EXPECT_EQ(server->framesFromUser(bob, "link_mic"), before);
    // The one additional frame is the rejection sent while the meeting was lent; the three host
    // calls in the table sent nothing.
    EXPECT_EQ(server->framesFromUser(alice, "link_mic").size(), hostBefore.size() + 1);
}

// The manager's reading of frames, alone (no room): what it takes and what it leaves.
// The tables below leave out the trailing fields a row does not need.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
TEST(LinkMicFrames, WhatTheManagerTakesAndLeaves) {
    // This socket is connected to no server. Frames are put in by emitting its signal, and
    // whatever the manager wants to send lands in `sent`.
    MeetingSocket socket;
    QList<QJsonObject> sent;
    std::optional<QString> current = QStringLiteral("m1");
    LinkMicManager::Environment env;
    env.send = [&sent](const QJsonObject& f) {
        sent.append(f);
        return true;
    };
    env.currentMeetingId = [&current] { return current; };
    env.preference = [](const QString& key) {
        return key == "userId" ? QStringLiteral("me") : QString();
    };
    // Wraps the data as the socket would deliver it and fills in meeting "m1" when none is given.
    // A row about a missing meeting id therefore has to build its frame by hand.
    auto frame = [](QJsonObject data) {
        if (!data.contains("meetingId")) data.insert("meetingId", "m1");
        return QJsonObject{{"type", "link_mic"}, {"data", data}};
    };
    // Own status and the two lists are separate: a row can have "me" linked by status without "me"
    // being in `linked`, and the other way round.
    struct State {
        // A row that writes {} in this place gets the enumerator with value zero, not this
        // initialiser, so the rows rely on `none` being that enumerator.
        MyLinkMicStatus status = MyLinkMicStatus::none;
        QStringList pending;
        QStringList linked;
        bool invited = false;
    };
    struct Case {
        const char* name;
        State start;
        QJsonObject frame;
        State after;
        QList<MyLinkMicStatus> told;
        // How often onRequest fires for the frame under test. A repeated request of the same user
        // expects 0, so the host is alerted once per pending user.
        int requests = 0;
        bool noMeeting = false;
    };
    // Reading the first row: from an empty state, a request by "u1" leaves the status at none,
    // puts "u1" on the pending list, reports no status and fires onRequest once. Lists are
    // compared by id, so a changed name in a repeated request does not show here.
    const QList<Case> cases{
        {"a request", {}, frame({{"action", "request"}, {"userId", "u1"}}), {{}, {"u1"}}, {}, 1},
        {"a second request of the same user",
         {{}, {"u1"}},
         frame({{"action", "request"}, {"userId", "u1"}, {"userName", "新名字"}}),
         {{}, {"u1"}}},
        {"a frame for another meeting",
         {},
         frame({{"action", "request"}, {"userId", "u1"}, {"meetingId", "m2"}}),
         {}},
        {"a frame naming no meeting",
         {},
         QJsonObject{{"type", "link_mic"}, {"data", QJsonObject{{"action", "request"}}}},
         {}},
        {"a frame while no meeting runs",
         {},
         frame({{"action", "request"}, {"userId", "u1"}}),
         {},
         {},
         0,
         true},
        {"a frame without its data object",
         {},
         QJsonObject{{"type", "link_mic"}, {"action", "request"}, {"meetingId", "m1"}},
         {}},
        {"data that is text",
         {},
         QJsonObject{{"type", "link_mic"}, {"data", "{\"action\":\"request\"}"}},
         {}},
        {"an action in other letters",
         {MyLinkMicStatus::requesting},
         frame({{"action", "Approved"}}),
         {MyLinkMicStatus::requesting}},
        {"an approval for somebody else",
         {MyLinkMicStatus::requesting},
         frame({{"action", "approved"}, {"targetUserId", "u2"}}),
         {MyLinkMicStatus::requesting}},
        {"an approval for me",
         {MyLinkMicStatus::requesting},
         frame({{"action", "approved"}, {"targetUserId", "me"}}),
         {MyLinkMicStatus::linked},
         {MyLinkMicStatus::linked}},
        {"a rejection for somebody else",
         {MyLinkMicStatus::requesting},
         frame({{"action", "rejected"}, {"targetUserId", "u2"}}),
         {MyLinkMicStatus::requesting}},
        {"an invitation for somebody else",
         {},
         frame({{"action", "invite"}, {"targetUserId", "u2"}}),
         {}},
        {"an invitation without a target",
         {},
         frame({{"action", "invite"}, {"userId", "h"}}),
         {MyLinkMicStatus::invited, {}, {}, true},
         {MyLinkMicStatus::invited}},
        {"an invitation while on stage",
         {MyLinkMicStatus::linked},
         frame({{"action", "invite"}, {"targetUserId", "me"}}),
         {MyLinkMicStatus::linked}},
        {"an accepted invitation of a pending requester",
         {{}, {"u1", "u2"}},
         frame({{"action", "accept_invite"}, {"userId", "u1"}}),
         {{}, {"u2"}, {"u1"}}},
        {"an accepted invitation of somebody linked already",
         {{}, {}, {"u1"}},
         frame({{"action", "accept_invite"}, {"userId", "u1"}}),
         {{}, {}, {"u1"}}},
        {"an end naming A by B removes both, A is told",
         {MyLinkMicStatus::linked, {}, {"me", "u2", "u3"}},
         frame({{"action", "ended"}, {"targetUserId", "me"}, {"userId", "u2"}}),
         {MyLinkMicStatus::none, {}, {"u3"}},
         {MyLinkMicStatus::none}},
        {"an end of somebody else leaves me on stage",
         {MyLinkMicStatus::linked, {}, {"me", "u2"}},
         frame({{"action", "ended"}, {"targetUserId", "u2"}, {"userId", "h"}}),
         {MyLinkMicStatus::linked, {}, {"me"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh manager per row, gone at the end of its turn, so nothing carries over and the
        // emitted frame meets a single manager.
        LinkMicManager m(socket, env);
        LinkMicCalls calls;
        current = QStringLiteral("m1");
        // The starting state, built the way it comes about.
        for (const QString& u : c.start.pending)
            m.handleLinkMicFrame(frame({{"action", "request"}, {"userId", u}}));
        // An accepted invitation is the way to get other users onto the list without the manager
        // sending an approval. It leaves this user's own status untouched, even for the id "me".
        for (const QString& u : c.start.linked)
            m.handleLinkMicFrame(frame({{"action", "accept_invite"}, {"userId", u}}));
        if (c.start.status == MyLinkMicStatus::requesting) m.requestLinkMic();
        // An approval has effect only while a request stands, so the request comes first. The
        // approval names no target, which the manager takes as meant for this user.
        if (c.start.status == MyLinkMicStatus::linked) {
            m.requestLinkMic();
            m.handleLinkMicFrame(frame({{"action", "approved"}}));
        }
        // Building the state sends a request in some rows and would report the status linked.
        // Clearing `sent` and attaching the listeners afterwards keeps those out of the row's
        // result.
        sent.clear();
        listenTo(m, calls);
        // Has to wait until the starting state is built, because the manager would leave the
        // building frames alone without a current meeting.
        if (c.noMeeting) current.reset();
        // Goes through the signal instead of handleLinkMicFrame, so the manager's subscription to
        // the socket is tested as well. The checks follow at once, which requires the frame to be
        // handled within the emit.
        Q_EMIT socket.inRoomFrame(c.frame);
        EXPECT_EQ(m.myStatus(), c.after.status);
        EXPECT_EQ(pendingIds(m), c.after.pending);
        EXPECT_EQ(linkedIds(m), c.after.linked);
        EXPECT_EQ(m.invite().has_value(), c.after.invited);
        EXPECT_EQ(calls.told, c.told);
        EXPECT_EQ(calls.requests.size(), c.requests);
        // None of these frames calls for an answer; the "end" sent back for an unwanted approval
        // is covered by the fixture's tests.
        EXPECT_TRUE(sent.isEmpty());
    }
    // After dispose nothing is taken.
    LinkMicManager m(socket, env);
    // `current` is "m1" again since the last row, so the request below would be taken by a live
    // manager. What keeps it out is dispose() alone.
    m.dispose();
    Q_EMIT socket.inRoomFrame(frame({{"action", "request"}, {"userId", "u1"}}));
    EXPECT_TRUE(m.pendingRequests().isEmpty());
    EXPECT_FALSE(m.subscribed());
}

// --- panels ------------------------------------------------------------------------------

void pressKey(QWidget* w, int key) {
    // Both halves are needed because a Qt button clicks on the release of Space. `w` must still
    // exist after the press, so a control that its own click removes must not be deleted on the
    // spot.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// isVisibleTo ignores whether `w` itself is on screen but leaves out labels in hidden sections.
// Button captions are not labels and do not appear here.
QStringList labelTexts(const QWidget* w) {
    QStringList out;
    for (const QLabel* l : w->findChildren<QLabel*>())
        if (l->isVisibleTo(w)) out.append(l->text());
    return out;
}

#pragma GCC diagnostic pop

TEST_F(LinkMicTest, TheHostPanelFollowsTheListsAndWorksFromTheKeyboard) {
    QWidget window;
    window.resize(480, 400);
    // The window owns the panel and is a local, so the panel is gone before TearDown destroys the
    // manager it refers to.
    auto* panel = new LinkMicHostPanel(*host, &window);
    panel->resize(480, 360);
    window.show();
    // QApplication::focusWidget() reports a widget of the active window, so the focus checks below
    // need this one to be active.
    QApplication::setActiveWindow(&window);
    EXPECT_TRUE(labelTexts(panel).contains("连麦管理"));
    EXPECT_TRUE(labelTexts(panel).contains("暂无连麦申请"));

    // Bob's request travels through the server, while carol's is handed straight to the host's
    // manager. That allows a name with markup in it without a client for her.
    viewer->requestLinkMic();
    host->handleLinkMicFrame({{"type", "link_mic"},
                              {"data", QJsonObject{{"action", "request"},
                                                   {"meetingId", liveId},
                                                   {"userId", carol},
                                                   {"userName", "<b>卡罗尔</b>"}}}});
    ASSERT_TRUE(waitUntil([&] { return host->pendingRequests().size() == 2; }));
    QApplication::processEvents();
    EXPECT_TRUE(labelTexts(panel).contains("连麦申请 (2)"));
    EXPECT_FALSE(labelTexts(panel).contains("暂无连麦申请"));
    // A name is text, never markup.
    EXPECT_TRUE(labelTexts(panel).contains("<b>卡罗尔</b>"));
    // A label's default format guesses from the content and would render the tags. Comparing the
    // text alone would not reveal that, since text() returns the source either way.
    for (const QLabel* l : panel->findChildren<QLabel*>())
        EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->text().toStdString();

    // The keyboard approves bob: Tab to his approve button, then Enter.
    QPushButton* approve = panel->approveButton(bob);
    ASSERT_NE(approve, nullptr);
    approve->setFocus();
    pressKey(approve, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return viewer->myStatus() == MyLinkMicStatus::linked; }));
    QApplication::processEvents();
    EXPECT_TRUE(labelTexts(panel).contains("连麦申请 (1)"));
    EXPECT_TRUE(labelTexts(panel).contains("连麦中 (1)"));
    EXPECT_TRUE(labelTexts(panel).contains("鲍勃"));
    // The focus stays in the panel on the next control.
    EXPECT_TRUE(panel->isAncestorOf(QApplication::focusWidget()));

    // Space rejects carol; "结束" on bob ends his link.
    QPushButton* reject = panel->rejectButton(carol);
    ASSERT_NE(reject, nullptr);
    reject->setFocus();
    pressKey(reject, Qt::Key_Space);
    EXPECT_TRUE(host->pendingRequests().isEmpty());
    QApplication::processEvents();
    // Looked up after the events are processed, as the panel may have rebuilt its rows since the
    // rejection.
    QPushButton* end = panel->endButton(bob);
    ASSERT_NE(end, nullptr);
    EXPECT_FALSE(end->accessibleName().isEmpty());
    end->setFocus();
    // Key_Enter is the keypad's key and Key_Return the main one; the test uses both, as a control
    // could handle one without the other.
    pressKey(end, Qt::Key_Enter);
    ASSERT_TRUE(waitUntil([&] { return viewer->myStatus() == MyLinkMicStatus::none; }));
    QApplication::processEvents();
    EXPECT_TRUE(labelTexts(panel).contains("暂无连麦申请"));
    // Joining turns this into a substring search. contains() on the list matches whole entries, so
    // a heading with a count, such as "连麦中 (1)", would slip past it.
    EXPECT_FALSE(labelTexts(panel).join("|").contains("连麦中"));
}

TEST_F(LinkMicTest, TheHostPanelNamesNamelessUsers) {
    QWidget window;
    auto* panel = new LinkMicHostPanel(*host, &window);
    window.show();
    host->handleLinkMicFrame(
        {{"type", "link_mic"},
         {"data", QJsonObject{{"action", "request"}, {"meetingId", liveId}, {"userId", "u9"}}}});
    // "u8" never asked, so he is linked without a name, while "u9" stays pending without one. The
    // two placeholders expected below are one from each list.
    host->approveRequest(QStringLiteral("u8"));
    QApplication::processEvents();
    EXPECT_EQ(labelTexts(panel).count("用户"), 2);
}

TEST_F(LinkMicTest, TheAudiencePanelShowsOneBodyPerStatusAndWorksFromTheKeyboard) {
    QWidget window;
    window.resize(480, 400);
    auto* panel = new LinkMicAudiencePanel(*viewer, &window);
    panel->resize(480, 360);
    window.show();
    QApplication::setActiveWindow(&window);

    // Finds the button by its caption in the body now shown and returns false when it is not
    // there, so an ASSERT on the result also checks which body is up. Events are processed before
    // returning so that the panel can follow the new status.
    auto press = [&](const QString& text, int key) {
        QPushButton* b = panel->button(text);
        if (!b) return false;
        b->setFocus();
        pressKey(b, key);
        QApplication::processEvents();
        return true;
    };
    // none: ask.
    EXPECT_TRUE(panel->bodyText().contains("申请连麦"));
    ASSERT_TRUE(press("申请连麦", Qt::Key_Return));
    EXPECT_EQ(viewer->myStatus(), MyLinkMicStatus::requesting);
    EXPECT_TRUE(panel->bodyText().contains("等待主播同意..."));
    EXPECT_TRUE(panel->bodyText().contains("取消申请"));
    // The keyboard is on the new body's button.
    EXPECT_EQ(QApplication::focusWidget(), panel->button("取消申请"));
    ASSERT_TRUE(press("取消申请", Qt::Key_Space));
    EXPECT_EQ(viewer->myStatus(), MyLinkMicStatus::none);

    // invited, by alice (named), then declined; then invited again and accepted.
    ASSERT_EQ(server->sendLinkMicInvite(liveId, bob), 1);
    ASSERT_TRUE(waitUntil([&] { return viewer->myStatus() == MyLinkMicStatus::invited; }));
    QApplication::processEvents();
    EXPECT_TRUE(panel->bodyText().contains("爱丽丝 邀请你连麦"));
    EXPECT_TRUE(panel->bodyText().contains("拒绝"));
    ASSERT_TRUE(press("拒绝", Qt::Key_Return));
    EXPECT_EQ(viewer->myStatus(), MyLinkMicStatus::none);
    // Declining puts the status back to none, and a second invitation is then taken like the
    // first.
    ASSERT_EQ(server->sendLinkMicInvite(liveId, bob), 1);
    ASSERT_TRUE(waitUntil([&] { return viewer->myStatus() == MyLinkMicStatus::invited; }));
    QApplication::processEvents();
    ASSERT_TRUE(press("接受", Qt::Key_Return));
    EXPECT_EQ(viewer->myStatus(), MyLinkMicStatus::linked);
    EXPECT_TRUE(panel->bodyText().contains("连麦中"));
    ASSERT_TRUE(press("结束连麦", Qt::Key_Enter));
    EXPECT_EQ(viewer->myStatus(), MyLinkMicStatus::none);
    EXPECT_EQ(sentBy(bob, "end", 1).value(0).value("targetUserId").toString(), bob);
    EXPECT_TRUE(panel->bodyText().contains("申请连麦"));
}

TEST_F(LinkMicTest, AnInvitationWithoutItsHostIsFromTheAnchor) {
    QWidget window;
    auto* panel = new LinkMicAudiencePanel(*viewer, &window);
    window.show();
    // The frame names neither a user id nor a name, so the panel has to fall back to its general
    // word for the host. The meeting id is still needed, or the manager would leave the frame
    // alone.
    viewer->handleLinkMicFrame(
        {{"type", "link_mic"}, {"data", QJsonObject{{"action", "invite"}, {"meetingId", liveId}}}});
    QApplication::processEvents();
    EXPECT_TRUE(panel->bodyText().contains("主播 邀请你连麦"));
}

// --- the page and the room role ------------------------------------------------------------

class LinkMicPageTest : public LinkMicTest {
protected:
    void SetUp() override {
        LinkMicTest::SetUp();
        if (HasFatalFailure()) return;
        // bob's own manager here is the meeting session's.
        viewer->dispose();
        rtc::RtcEngine::setSharedForTesting(&engine);
        // The join environment is shared by the whole process, so it is saved before the two
        // callbacks are replaced and put back in TearDown.
        saved = meetingJoinEnvironment();
        meetingJoinEnvironment().api = [this]() -> ApiClient& { return *bobGraph->api; };
        meetingJoinEnvironment().myUserId = [this] { return bob; };
        // The process's meeting socket is bob's.
        MeetingSocket::instance().setSender(
            [this](const QJsonObject& f) { bobGraph->ws->send(f); });
        // Both the sender above and this relay lead to bob's connection, which makes the session's
        // manager speak and hear as bob. The receiver outlives the test, so the connection is kept
        // to be cut by hand.
        relay = QObject::connect(
            bobGraph->sync.get(), &sync::SyncService::generalEvents, &MeetingSocket::instance(),
            [](const QJsonObject& f) { Q_EMIT MeetingSocket::instance().inRoomFrame(f); });
        window.resize(900, 700);
        window.show();
        QApplication::setActiveWindow(&window);
        MeetingSession::instance().setToastContext([this] { return &window; });
    }
    void TearDown() override {
        // Order matters: the page goes first, then the session leaves while the fake engine, the
        // sender and bob's connection are still in place. Only then are the process-wide hooks
        // undone, and the base comes last because those hooks refer to its objects.
        page.reset();
        await(MeetingSession::instance().leaveSequence());
        MeetingTRTC::instance().exitRoom();
        MeetingState::instance().reset();
        QObject::disconnect(relay);
        MeetingSocket::instance().setSender({});
        meetingJoinEnvironment() = saved;
        rtc::RtcEngine::setSharedForTesting(nullptr);
        dismissToast();
        LinkMicTest::TearDown();
    }
    void enterLiveAsBob(bool live = true) {
        // The choice between liveId and the base fixture's meetingId decides whether the room is a
        // live one or a conference. Joining only brings the state to `joining`; the room becomes
        // active after the page is shown.
        await(joinFromHistory(&window, QJsonObject{{"id", live ? liveId : meetingId}}));
        ASSERT_EQ(MeetingState::instance().status(), MeetingStatus::joining);
        // Shown, the page starts the session, which enters the room.
        page = std::make_unique<MeetingPage>(&window);
        page->resize(900, 700);
        page->show();
        ASSERT_TRUE(waitUntil([] { return MeetingState::instance().isActive(); }))
            << "the room was never entered";
    }

    FakeRtcEngine engine;
    MeetingJoinEnvironment saved;
    QWidget window;
    // The window is the page's Qt parent, but this pointer owns it. The page has to be destroyed
    // before the window, or both would delete it; TearDown does so, and being declared after
    // `window` has the same effect.
    std::unique_ptr<MeetingPage> page;
    QMetaObject::Connection relay;
};

TEST_F(LinkMicPageTest, TheSheetAsksFromTheKeyboardAndTheApprovedViewerGoesOnStage) {
    enterLiveAsBob();
    LinkMicManager* mine = MeetingSession::instance().linkMic();
    ASSERT_NE(mine, nullptr);
    // No lock chip for a viewer.
    EXPECT_EQ(page->findChild<QWidget*>("MeetingLockChip"), nullptr);

    page->openLinkMicSheet();
    ASSERT_TRUE(waitUntil([] { return ui::ModalLayer::top() != nullptr; }, 5000));
    auto* panel = qobject_cast<LinkMicAudiencePanel*>(ui::ModalLayer::top()->content());
    ASSERT_NE(panel, nullptr);
    // The whole sheet shows, along the bottom of the window.
    ui::ModalLayer* layer = ui::ModalLayer::top();
    // Lays the sheet out now, so that its geometry can be checked without waiting for it to
    // settle.
    layer->layoutContent();
    EXPECT_EQ(panel->height(), scaledHeightPx(360));
    EXPECT_EQ(panel->geometry().bottom(), layer->rect().bottom());
    // A second press does not stack a second sheet.
    ui::ModalLayer* first = ui::ModalLayer::top();
    page->openLinkMicSheet();
    EXPECT_EQ(ui::ModalLayer::top(), first);

    // The keyboard starts on the sheet's button.
    QPushButton* ask = panel->button("申请连麦");
    ASSERT_NE(ask, nullptr);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == ask; }, 5000))
        << "the focus is elsewhere";
    pressKey(ask, Qt::Key_Space);
    EXPECT_EQ(mine->myStatus(), MyLinkMicStatus::requesting);
    ASSERT_TRUE(waitUntil([&] { return pendingIds(*host).contains(bob); }));

    // Drops the calls made while entering the room, so that a role switch found below must come
    // from the approval.
    engine.clearCalls();
    testing::internal::CaptureStderr();
    // Created before the approval, because a spy does not record signals emitted earlier. It stays
    // attached, so its last entry serves the check after the link ends too.
    QSignalSpy mic(&MeetingSession::instance(), &MeetingSession::micSwitchRequested);
    host->approveRequest(bob);
    ASSERT_TRUE(waitUntil([&] { return mine->myStatus() == MyLinkMicStatus::linked; }));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(engine.calls().contains("switchRole(anchor)"))
        << engine.calls().join(", ").toStdString();
    EXPECT_FALSE(MeetingTRTC::instance().micMuted());
    EXPECT_TRUE(MeetingTRTC::instance().cameraOn());
    EXPECT_NE(log.find("[MeetingTRTC] 连麦后开启本地音视频"), std::string::npos) << log;
    ASSERT_GE(mic.count(), 1);
    EXPECT_TRUE(mic.last().first().toBool());

    // The host ends the link: bob is audience again, microphone and camera off.
    engine.clearCalls();
    host->endLinkMic(bob);
    ASSERT_TRUE(waitUntil([&] { return mine->myStatus() == MyLinkMicStatus::none; }));
    EXPECT_TRUE(engine.calls().contains("switchRole(audience)"))
        << engine.calls().join(", ").toStdString();
    EXPECT_FALSE(mic.last().first().toBool());

    // Leaving takes the manager and its sheet away.
    await(MeetingSession::instance().leaveSequence());
    // The session has given up its manager by now, so `mine` is not used past this point.
    EXPECT_EQ(MeetingSession::instance().linkMic(), nullptr);
    EXPECT_TRUE(waitUntil([] { return ui::ModalLayer::top() == nullptr; }, 5000));
}

TEST_F(LinkMicPageTest, AnApprovalAfterTheViewerCancelledNeverPutsHimOnStage) {
    enterLiveAsBob();
    LinkMicManager* mine = MeetingSession::instance().linkMic();
    ASSERT_NE(mine, nullptr);
    mine->requestLinkMic();
    ASSERT_TRUE(waitUntil([&] { return pendingIds(*host).contains(bob); }));
    // The host already holds the request and is not told of the withdrawal, so it can still
    // approve it below.
    mine->cancelLinkMicRequest();
    engine.clearCalls();
    const qsizetype seen = hostInbox.size();
    host->approveRequest(bob);
    // Bob's "end" coming back to the host shows that his client has received the approval and
    // dealt with it. Without this wait the negative checks below could pass simply because nothing
    // had arrived yet.
    ASSERT_TRUE(delivered(hostInbox, "ended", seen, bob)) << "bob never answered the approval";
    EXPECT_EQ(mine->myStatus(), MyLinkMicStatus::none);
    EXPECT_FALSE(engine.calls().contains("switchRole(anchor)"));
    // Joined so that the name is found whatever arguments were recorded with the call; the role
    // check above matches one complete entry instead.
    EXPECT_FALSE(engine.calls().join(",").contains("startLocalAudio"));
    EXPECT_FALSE(linkedIds(*host).contains(bob));
}

TEST_F(LinkMicPageTest, InAConferenceLinkMicFramesChangeTheListsButNotTheRoom) {
    enterLiveAsBob(false);
    LinkMicManager* mine = MeetingSession::instance().linkMic();
    ASSERT_NE(mine, nullptr);
    // In a conference the session leaves these two handlers unset, so a status change has no path
    // from here to the room role. The manager itself goes on keeping its lists.
    EXPECT_FALSE(mine->onStatusChanged);
    EXPECT_FALSE(mine->onRequest);
    // The room's frames of this meeting still reach the manager.
    const QString conference = meetingId;
    // The host's environment reads liveId on each call, so this moves the existing manager to the
    // conference. Otherwise bob's request would name another meeting and the host would leave it
    // alone.
    liveId = conference;  // the host's manager talks about the same meeting
    mine->requestLinkMic();
    ASSERT_TRUE(waitUntil([&] { return pendingIds(*host).contains(bob); }));
    engine.clearCalls();
    host->approveRequest(bob);
    ASSERT_TRUE(waitUntil([&] { return mine->myStatus() == MyLinkMicStatus::linked; }));
    // The status did become linked, so a role switch to either side would show up here as a
    // substring of the recorded calls.
    EXPECT_FALSE(engine.calls().join(",").contains("switchRole"));
    EXPECT_EQ(currentToast(), nullptr);
}

}  // namespace
}  // namespace zelvora::test
