// Mixing and volume: the device's callback sums every playing stream, each at its gain.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

namespace audio {

class Stream;

// A linear gain that moves to a new value over a few milliseconds instead of jumping, so
// that a change of volume during play makes no click. The target is set from the main
// thread; everything else belongs to whoever mixes the stream.
class Gain {
public:
    static constexpr double kRampSeconds = 0.005;

    void setTarget(float value) { target_.store(value, std::memory_order_relaxed); }
    float target() const { return target_.load(std::memory_order_relaxed); }
    // Jumps straight to the target: a stream that starts is heard at its volume at once.
    void snap();
    // Adds `frames` stereo frames of `in`, at the gain, to `out`.
    void mixInto(const float *in, float *out, size_t frames, int rate);

private:
    std::atomic<float> target_{1.0f};
    float current_ = 1.0f;
    float heading_ = 1.0f; // the target the running ramp goes to
    float step_ = 0.0f;
    size_t rampLeft_ = 0;
};

class Mixer {
public:
    // The frames mixed per stream in one go; a larger request is mixed in pieces.
    static constexpr size_t kBlockFrames = 4096;

    explicit Mixer(int rate);

    // Called with the device locked, so never while mix() runs.
    void add(Stream *stream);
    void remove(Stream *stream);

    // On the device's thread: writes `frames` stereo frames, silence where nothing plays.
    // Allocates nothing and takes no lock.
    void mix(float *out, size_t frames);

private:
    int rate_;
    std::vector<Stream *> streams_;
    std::vector<float> block_;
};

} // namespace audio
