#include "audio/Mixer.h"

#include "audio/Stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace audio {

void Gain::snap()
{
    current_ = heading_ = target();
    rampLeft_ = 0;
}

void Gain::mixInto(const float *in, float *out, size_t frames, int rate)
{
    const float target = this->target();
    if (target != heading_) {
        heading_ = target;
        rampLeft_ = std::max<size_t>(1, size_t(std::lround(kRampSeconds * rate)));
        step_ = (target - current_) / float(rampLeft_);
    }
    size_t i = 0;
    for (; i < frames && rampLeft_ > 0; ++i) {
        current_ = --rampLeft_ == 0 ? heading_ : current_ + step_;
        out[2 * i] += in[2 * i] * current_;
        out[2 * i + 1] += in[2 * i + 1] * current_;
    }
    const float g = current_;
    for (; i < frames; ++i) {
        out[2 * i] += in[2 * i] * g;
        out[2 * i + 1] += in[2 * i + 1] * g;
    }
}

Mixer::Mixer(int rate) : rate_(rate), block_(kBlockFrames * 2) {}

void Mixer::add(Stream *stream)
{
    streams_.push_back(stream);
}

void Mixer::remove(Stream *stream)
{
    streams_.erase(std::remove(streams_.begin(), streams_.end(), stream), streams_.end());
}

void Mixer::mix(float *out, size_t frames)
{
    std::memset(out, 0, frames * 2 * sizeof(float));
    for (Stream *s : streams_) {
        if (s->state() != Stream::State::Playing)
            continue;
        for (size_t done = 0; done < frames;) {
            // Whether the decoder has written its last frame, asked before reading: when it
            // had, and the ring then runs short, the stream is really at its end.
            const bool complete = s->decodedAll();
            const size_t want = std::min(kBlockFrames, frames - done);
            const size_t got = s->ring().read(block_.data(), want);
            s->gain().mixInto(block_.data(), out + 2 * done, got, rate_);
            done += got;
            if (got < want) {
                if (complete)
                    s->markEnded();
                break; // the decoder is behind: silence for the rest, the stream plays on
            }
        }
    }
}

} // namespace audio
