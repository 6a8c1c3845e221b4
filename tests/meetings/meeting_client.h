#pragma once

// One whole meeting client in a process of its own, for the real meeting
// test and the meeting bench: a signed-in session against the devserver with
// the meetings installed, the meetings home page on a navigator in an
// offscreen window (the meeting page is pushed there as in the app), and the
// real room engine with its test picture and tone. It reads the config of the
// call clients (tests/support/call_client, whose driver starts and reads it)
// and is driven by command lines on its input:
//
//   commands:  create <type> <title> [password]   the home page's create flow
//              join <code> [password]            the code field and "加入"
//              press <label>                     a bottom-bar button of the page
//              sheet <label>                     an action of the open action sheet
//              minimize | restore                the header button / the floating window
//              counts | online | code | enters | capture | state | page | placeholder <userId>
//              quit                              end the session and exit
//   events:    READY <userId>
//              STATE <idle|joining|active> <ms>
//              MEMBERS <n> <ms>                  the room's online set changed
//              FIRST_FRAME <userId> <ms>         a remote tile showed its first frame
//              TOAST <ms> <text>
//              COUNTS <ms> <userId>=<frames shown> ...   ONLINE <sub line>   CODE <code>
//              ENTERS <n>   CAPTURE <1|0>   PAGE <1 the meeting page is on top|0>
//              PLACEHOLDER <userId> <1|0>
//              OK <command>   NO <command>

namespace zelvora::test {

// The client's main: runs until "quit" or the end of its input; its exit code.
int runMeetingClient();

}  // namespace zelvora::test
