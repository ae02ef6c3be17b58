// One stream: its source, the decoded frames waiting for the mixer, its state and gain.
#pragma once

#include "audio/Mixer.h"
#include "audio/RingBuffer.h"
#include "audio/Source.h"

#include <atomic>
#include <memory>
#include <vector>

namespace audio {

class Stream {
public:
    enum class State { Idle, Playing, Paused, Stopped, Ended };
    // How far the decoder keeps ahead of the mixer: long enough to ride out a busy
    // machine, short enough to stay small (about 700 KB at 44.1 kHz).
    static constexpr double kAheadSeconds = 2.0;

    Stream(std::unique_ptr<Source> source, int rate, bool decodeOnly);

    bool decodeOnly() const { return decodeOnly_; }
    int rate() const { return rate_; }

    State state() const { return state_.load(std::memory_order_acquire); }
    void setState(State state) { state_.store(state, std::memory_order_release); }
    // The mixer has handed the last frame to the device.
    void markEnded()
    {
        State playing = State::Playing;
        state_.compare_exchange_strong(playing, State::Ended, std::memory_order_acq_rel);
    }

    Gain &gain() { return gain_; }
    RingBuffer &ring() { return ring_; }
    bool decodedAll() const { return decodedAll_.load(std::memory_order_acquire); }

    // The decoder's side: decodes one chunk into the ring when there is room for it;
    // returns whether it did.
    bool fill();
    // Fills the ring as far as it goes; returns the frames now waiting in it.
    size_t fillAll();
    // Back to the start of the file; only while neither the decoder nor the mixer uses it.
    bool rewind();

    // Decode-only streams: the next frames at the stream's gain; fewer only at the end.
    size_t readDecoded(float *out, size_t frames);
    // Whether a decode-only stream has given any data yet: until then a volume set takes
    // effect at once, as for a stream that starts to play.
    bool readStarted() const { return readStarted_; }

private:
    std::unique_ptr<Source> source_;
    int rate_;
    bool decodeOnly_;
    std::atomic<State> state_{State::Idle};
    std::atomic<bool> decodedAll_{false};
    Gain gain_;
    RingBuffer ring_;
    std::vector<float> chunk_;
    bool readStarted_ = false;
};

} // namespace audio
