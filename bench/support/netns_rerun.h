#pragma once

// For benches whose media must stay inside a loopback network namespace of
// their own (scripts/rtc-netns.sh). The including target defines
// ZELVORA_SOURCE_DIR.

#include <unistd.h>

#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <vector>

#ifndef ZELVORA_SOURCE_DIR
#error "ZELVORA_SOURCE_DIR must name the source tree"
#endif

namespace zelvora::bench {

// Inside the namespace: returns true at once. Outside: runs this program
// again inside it in place of this process (with `display`, on a 1280x720 X
// server of its own, for benches that capture the screen); returns false only
// when that could not be started.
inline bool enterLoopbackNamespace(int argc, char** argv, bool display = false) {
    if (!qEnvironmentVariableIsEmpty("ZELVORA_RTC_ICE_IFACE")) return true;
    std::vector<char*> args;
    static char script[] = ZELVORA_SOURCE_DIR "/scripts/rtc-netns.sh";
    static char xvfb[] = "xvfb-run";
    static char autoDisplay[] = "-a";
    static char serverArgs[] = "-s";
    static char screen[] = "-screen 0 1280x720x24 -nolisten tcp";
    args.push_back(script);
    if (display) {
        for (char* a : {xvfb, autoDisplay, serverArgs, screen}) args.push_back(a);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execv(script, args.data());
    std::perror("rtc-netns.sh");
    return false;
}

}  // namespace zelvora::bench
