#pragma once

// For benches whose media must stay inside a loopback network namespace of
// their own (scripts/rtc-netns.sh). The including target defines
// ZELVORA_SOURCE_DIR.

#include <unistd.h>

#include <QtGlobal>
#include <cstdio>
#include <vector>

#ifndef ZELVORA_SOURCE_DIR
#error "ZELVORA_SOURCE_DIR must name the source tree"
#endif

namespace zelvora::bench {

// Inside the namespace: returns true at once. Outside: runs this program
// again inside it in place of this process; returns false only when that
// could not be started.
inline bool enterLoopbackNamespace(int argc, char** argv) {
    if (!qEnvironmentVariableIsEmpty("ZELVORA_RTC_ICE_IFACE")) return true;
    std::vector<char*> args;
    static char script[] = ZELVORA_SOURCE_DIR "/scripts/rtc-netns.sh";
    args.push_back(script);
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execv(script, args.data());
    std::perror("rtc-netns.sh");
    return false;
}

}  // namespace zelvora::bench
