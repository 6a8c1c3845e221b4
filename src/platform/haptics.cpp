#include "platform/haptics.h"

namespace zelvora {
namespace {
Haptics* g_current = nullptr;
}  // namespace

Haptics& Haptics::current() {
    static Haptics fallback;
    return g_current ? *g_current : fallback;
}

void Haptics::setCurrent(Haptics* haptics) {
    g_current = haptics;
}

}  // namespace zelvora
