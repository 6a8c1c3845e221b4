#pragma once

namespace zelvora {

// The haptic feedback seam. Desktops have no haptic engine, so the default
// does nothing but count the pulses asked for.
class Haptics {
public:
    virtual ~Haptics() = default;
    // One short, light pulse.
    virtual void lightImpact() { ++pulses_; }
    int pulses() const { return pulses_; }

    static Haptics& current();
    // Replaces the process-wide seam; nullptr restores the default.
    static void setCurrent(Haptics* haptics);

private:
    int pulses_ = 0;
};

}  // namespace zelvora
