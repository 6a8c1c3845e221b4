#pragma once

// Entering a meeting room over the fake engine a test installed.

#include <gtest/gtest.h>

#include "meetings/meeting_trtc.h"
#include "support/async.h"

namespace zelvora::test {

// Enters `room` as "me" in room 5 and waits for the room's entry callback.
inline void enterFakeRoom(meetings::MeetingTRTC& room, bool anchor = true, bool live = false) {
    int entered = 0;
    room.onEntered = [&] { ++entered; };
    await(room.enterRoom(anchor, live, 5, 7001, "me", "sig"));
    ASSERT_TRUE(waitUntil([&] { return entered == 1; }, 10'000)) << "never entered";
    room.onEntered = nullptr;
}

}  // namespace zelvora::test
