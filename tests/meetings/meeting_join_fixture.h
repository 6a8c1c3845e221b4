#pragma once

// Meetings joined through the real join path as bob, over the fake engine
// and the devserver: the join environment points at bob's REST client and
// is put back afterwards, with a window of the test's own to join from.

#include <QWidget>

#include "meeting_fixture.h"
#include "meetings/meeting_join.h"
#include "meetings/meeting_session.h"
#include "meetings/meeting_state.h"
#include "meetings/meeting_trtc.h"
#include "platform/rtc/rtc_engine.h"
#include "support/async.h"
#include "support/fake_rtc_engine.h"

namespace zelvora::test {

class MeetingJoinFixture : public MeetingFixture {
protected:
    void SetUp() override {
        MeetingFixture::SetUp();
        rtc::RtcEngine::setSharedForTesting(&engine);
        saved = meetings::meetingJoinEnvironment();
        meetings::meetingJoinEnvironment().api = [this]() -> ApiClient& { return *bobApi; };
        meetings::meetingJoinEnvironment().myUserId = [this] { return bob; };
    }
    void TearDown() override {
        leaveAndRestore();
        MeetingFixture::TearDown();
    }
    // Leaves any meeting still running and puts the join environment and the
    // shared engine back.
    void leaveAndRestore() {
        await(meetings::MeetingSession::instance().leaveSequence());
        meetings::MeetingTRTC::instance().exitRoom();
        meetings::MeetingState::instance().reset();
        meetings::meetingJoinEnvironment() = saved;
        rtc::RtcEngine::setSharedForTesting(nullptr);
    }

    FakeRtcEngine engine;
    meetings::MeetingJoinEnvironment saved;
    QWidget window;
};

}  // namespace zelvora::test
