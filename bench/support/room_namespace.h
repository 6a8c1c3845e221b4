#pragma once

// Media benches run inside a loopback network namespace of their own
// (scripts/rtc-netns.sh), and those that capture the screen on an X server of
// their own (xvfb-run) too: a program started outside re-runs itself there.

#include <unistd.h>

#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace zelvora::bench {

// True inside the namespace. Outside, re-runs this program with its arguments
// through `script` (scripts/rtc-netns.sh), with `display` on a 1280x720 X
// server of its own; returns false only when that could not be started.
inline bool insideRoomNamespace(int argc, char** argv, const char* script, bool display) {
    if (!qEnvironmentVariableIsEmpty("ZELVORA_RTC_ICE_IFACE")) return true;
    std::vector<std::string> words{script};
    if (display) {
        words.insert(words.end(), {"xvfb-run", "-a", "-s", "-screen 0 1280x720x24 -nolisten tcp"});
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    for (int i = 0; i < argc; ++i) words.emplace_back(argv[i]);
    std::vector<char*> args;
    for (std::string& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    execv(script, args.data());
    std::perror("rtc-netns.sh");
    return false;
}

}  // namespace zelvora::bench
