/*
 * Gives a test its own room, state and session over a fake engine, which is the shared one from
 * SetUp to TearDown. Tests that need a live room call enterRoom, which holds them until the entry
 * callback has run. They build the page themselves, and teardown then takes things down from the
 * top: dialogs, page, room, state, engine.
 */
#pragma once

// A meeting page over the fake engine: its own room, state and session, and
// the room entered as "me" when a test asks.

#include <gtest/gtest.h>

#include <memory>

#include "meetings/meeting_page.h"
#include "meetings/meeting_room_services.h"
#include "meetings/meeting_session.h"
#include "meetings/meeting_state.h"
#include "meetings/meeting_trtc.h"
#include "platform/rtc/rtc_engine.h"
#include "support/async.h"
#include "support/fake_rtc_engine.h"
#include "ui/modal_layer.h"

namespace zelvora::test {

class MeetingPageFixture : public ::testing::Test {
protected:
    void SetUp() override { rtc::RtcEngine::setSharedForTesting(&engine); }
    void TearDown() override {
        while (ui::ModalLayer* layer = ui::ModalLayer::top()) layer->close();
        // The page was built over room and state, so it is destroyed before either is cleared
        // beneath it.
        page.reset();
        room.exitRoom();
        state.reset();
        meetings::MuteControlService::instance().reset();
        rtc::RtcEngine::setSharedForTesting(nullptr);
    }
    void enterRoom() {
        int entered = 0;
        room.onEntered = [&] { ++entered; };
        await(room.enterRoom(true, false, 5, 7001, "me", "sig"));
        ASSERT_TRUE(waitUntil([&] { return entered == 1; }, 10'000)) << "never entered";
        room.onEntered = nullptr;
    }

    FakeRtcEngine engine;
    meetings::MeetingTRTC room;
    meetings::MeetingState state;
    meetings::MeetingSession session;
    std::unique_ptr<meetings::MeetingPage> page;
};

}  // namespace zelvora::test
