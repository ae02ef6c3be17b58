// A ring of stereo float frames between one writer thread (the decoder) and one reader
// thread (the mixer), without locks: each side only moves its own counter.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

namespace audio {

// Both counters run on in frames and are reduced to an index only on access; their difference is
// the fill level, so full and empty stay distinct.
class RingBuffer {
public:
    explicit RingBuffer(size_t frames = 0) : data_(frames * 2), capacity_(frames) {}

    size_t capacity() const { return capacity_; }
    size_t writable() const
    {
        return capacity_ - size_t(write_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire));
    }

    // Writer side.
    size_t write(const float *frames, size_t count)
    {
        const uint64_t w = write_.load(std::memory_order_relaxed);
        const uint64_t r = read_.load(std::memory_order_acquire);
        // With capacity 8, w = 10 and r = 5, five frames are stored, so a request for 4 is cut to
        // 3 and starts at index 2.
        count = std::min(count, capacity_ - size_t(w - r));
        // Also keeps a ring of capacity 0 from a remainder by zero.
        if (count > 0)
            copyIn(frames, size_t(w % capacity_), count);
        // Stored after the copy, with release, so a reader that sees the new count also sees its
        // samples.
        write_.store(w + count, std::memory_order_release);
        return count;
    }

    // Reader side.
    size_t read(float *frames, size_t count)
    {
        const uint64_t r = read_.load(std::memory_order_relaxed);
        const uint64_t w = write_.load(std::memory_order_acquire);
        count = std::min(count, size_t(w - r));
        if (count > 0)
            copyOut(frames, size_t(r % capacity_), count);
        // Gives the space back only once the frames are copied out; earlier, the writer could
        // overwrite them.
        read_.store(r + count, std::memory_order_release);
        return count;
    }

    // Only while neither side is using the ring.
    void clear()
    {
        read_.store(0, std::memory_order_relaxed);
        write_.store(0, std::memory_order_relaxed);
    }

private:
    void copyIn(const float *from, size_t at, size_t count)
    {
        // Splits a run that crosses the end: capacity 8, `at` 6 and `count` 5 put 2 frames there
        // and 3 at the start.
        const size_t first = std::min(count, capacity_ - at);
        std::memcpy(data_.data() + 2 * at, from, first * 2 * sizeof(float));
        std::memcpy(data_.data(), from + 2 * first, (count - first) * 2 * sizeof(float));
    }
    void copyOut(float *to, size_t at, size_t count) const
    {
        const size_t first = std::min(count, capacity_ - at);
        std::memcpy(to, data_.data() + 2 * at, first * 2 * sizeof(float));
        std::memcpy(to + 2 * first, data_.data(), (count - first) * 2 * sizeof(float));
    }

    std::vector<float> data_;
    size_t capacity_;
    std::atomic<uint64_t> write_{0};
    std::atomic<uint64_t> read_{0};
};

} // namespace audio
