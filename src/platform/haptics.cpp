/*
 * Falls back to a pulse-counting default, built on first use; an installed replacement stays the
 * caller's to delete.
 */
#include "platform/haptics.h"

namespace zelvora {
namespace {
Haptics* g_hapticsCurrent = nullptr;
}  // namespace

Haptics& Haptics::current() {
    static Haptics fallback;
    return g_hapticsCurrent ? *g_hapticsCurrent : fallback;
}

void Haptics::setCurrent(Haptics* haptics) {
    g_hapticsCurrent = haptics;
}

}  // namespace zelvora
