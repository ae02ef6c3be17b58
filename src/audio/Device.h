// Sound output: the default device through SDL2, or a device that plays nothing but pulls
// the mix at the pace of a real one. Either calls the mixer from a thread of its own.
#pragma once

#include <memory>

namespace audio {

class Mixer;

class Device {
public:
    // About 93 ms at 44.1 kHz: prompt enough for a pause, and few wake-ups while playing.
    static constexpr int kBufferFrames = 4096;

    // `device` -1 (or 1) is the default output, 0 the silent one. Returns nothing when the
    // output cannot be opened.
    static std::unique_ptr<Device> open(int device, int rate, Mixer &mixer);
    virtual ~Device() = default;

    // While locked the mixer does not run; the main thread changes what it mixes so.
    virtual void lock() = 0;
    virtual void unlock() = 0;
};

// Locks the device for the scope.
class DeviceLock {
public:
    explicit DeviceLock(Device &device) : device_(device) { device_.lock(); }
    ~DeviceLock() { device_.unlock(); }
    DeviceLock(const DeviceLock &) = delete;
    DeviceLock &operator=(const DeviceLock &) = delete;

private:
    Device &device_;
};

} // namespace audio
