/*
 * Decodes a sound into stereo frames at a requested rate, on demand. open builds the chain of
 * decoder and optional resampler; pull then takes frames from stereo_, which decodeChunk refills
 * when it runs empty. pending_ and offset_ mark the part of stereo_ still to be passed on, so one
 * chunk can be spread over several pulls. inputDone_ says that the decoder has no more, drained_
 * that nothing is left to hand out either; both last until rewind.
 */
#include "audio/Source.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>

namespace audio {

std::unique_ptr<Source> Source::open(const void *data, int64_t size, int outRate)
{
    std::unique_ptr<Decoder> decoder = Decoder::open(data, size);
    if (!decoder)
        return nullptr;
    std::unique_ptr<Source> s(new Source);
    // A missing resampler means that the rates are equal, and pull then copies the frames straight
    // through.
    if (decoder->rate() != outRate) {
        s->resampler_ = std::make_unique<Resampler>(decoder->rate(), outRate);
        if (!s->resampler_->valid())
            return nullptr;
    }
    s->raw_.resize(kChunkFrames * size_t(decoder->channels()));
    s->stereo_.resize(kChunkFrames * 2);
    s->decoder_ = std::move(decoder);
    // Reads the channel count and map from decoder_, so the decoder must have been moved in first.
    s->setUpMixDown();
    return s;
}

void Source::setUpMixDown()
{
    const int channels = decoder_->channels();
    if (channels <= 2)
        return;
    // Left-hand channels go left, right-hand ones right, the middle ones to both sides a
    // little lower, the low-frequency channel nowhere. Each side is then scaled by the sum
    // of its shares, so that a sound present in every channel keeps its level and nothing
    // clips. Without a channel map the first two are left and right, the rest middle.
    const std::vector<int> &map = decoder_->channelMap();
    constexpr float kMiddle = 0.70710678f;
    toLeft_.assign(size_t(channels), 0.0f);
    toRight_.assign(size_t(channels), 0.0f);
    for (int c = 0; c < channels; ++c) {
        int side = 0; // -1 left, 1 right, 0 middle, 2 nowhere
        if (map.empty()) {
            side = c == 0 ? -1 : c == 1 ? 1 : 0;
        } else {
            switch (map[size_t(c)]) {
            case SF_CHANNEL_MAP_LEFT: case SF_CHANNEL_MAP_FRONT_LEFT: case SF_CHANNEL_MAP_REAR_LEFT:
            case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER: case SF_CHANNEL_MAP_SIDE_LEFT:
            case SF_CHANNEL_MAP_TOP_FRONT_LEFT: case SF_CHANNEL_MAP_TOP_REAR_LEFT:
                side = -1;
                break;
            case SF_CHANNEL_MAP_RIGHT: case SF_CHANNEL_MAP_FRONT_RIGHT: case SF_CHANNEL_MAP_REAR_RIGHT:
            case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER: case SF_CHANNEL_MAP_SIDE_RIGHT:
            case SF_CHANNEL_MAP_TOP_FRONT_RIGHT: case SF_CHANNEL_MAP_TOP_REAR_RIGHT:
                side = 1;
                break;
            case SF_CHANNEL_MAP_LFE:
                side = 2;
                break;
            default:
                side = 0;
            }
        }
        if (side == -1)
            toLeft_[size_t(c)] = 1.0f;
        else if (side == 1)
            toRight_[size_t(c)] = 1.0f;
        else if (side == 0)
            toLeft_[size_t(c)] = toRight_[size_t(c)] = kMiddle;
    }
    // With left, right, centre, LFE, rear left and rear right, sumLeft is 1 + 0.7071 + 1 = 2.7071,
    // so front and rear left end at about 0.369 each and the centre at 0.261.
    float sumLeft = 0, sumRight = 0;
    for (int c = 0; c < channels; ++c) {
        sumLeft += toLeft_[size_t(c)];
        sumRight += toRight_[size_t(c)];
    }
    for (int c = 0; c < channels; ++c) {
        // A side without channels has the sum 0 and stays silent; dividing would give NaN.
        if (sumLeft > 0)
            toLeft_[size_t(c)] /= sumLeft;
        if (sumRight > 0)
            toRight_[size_t(c)] /= sumRight;
    }
}

// Overwrites stereo_ from its start, so it may run only when pending_ is 0. Stereo input is
// decoded there directly, other layouts by way of raw_.
bool Source::decodeChunk()
{
    const int channels = decoder_->channels();
    float *target = channels == 2 ? stereo_.data() : raw_.data();
    const size_t n = size_t(decoder_->read(target, int64_t(kChunkFrames)));
    if (n == 0)
        return false;
    if (channels == 1) {
        for (size_t i = 0; i < n; ++i)
            stereo_[2 * i] = stereo_[2 * i + 1] = raw_[i];
    } else if (channels > 2) {
        for (size_t i = 0; i < n; ++i) {
            const float *frame = &raw_[i * size_t(channels)];
            float left = 0, right = 0;
            for (int c = 0; c < channels; ++c) {
                left += frame[c] * toLeft_[size_t(c)];
                right += frame[c] * toRight_[size_t(c)];
            }
            stereo_[2 * i] = left;
            stereo_[2 * i + 1] = right;
        }
    }
    pending_ = n;
    offset_ = 0;
    return true;
}

size_t Source::pull(float *out, size_t frames)
{
    size_t produced = 0;
    while (produced < frames && !drained_) {
        if (pending_ == 0 && !inputDone_ && !decodeChunk())
            inputDone_ = true;
        if (!resampler_) {
            if (pending_ == 0) {
                drained_ = inputDone_;
                continue;
            }
            // With full chunks, a first request for 10000 frames copies 8192, then 1808 of the
            // next chunk, leaving pending_ at 6384 and offset_ at 1808.
            const size_t n = std::min(pending_, frames - produced);
            std::memcpy(out + 2 * produced, stereo_.data() + 2 * offset_, n * 2 * sizeof(float));
            produced += n;
            offset_ += n;
            pending_ -= n;
            continue;
        }
        size_t used = 0;
        // Null only once the input has ended, since the step above otherwise leaves pending_ above
        // 0. Frames the resampler does not take now stay pending for the next pass.
        const float *in = pending_ > 0 ? stereo_.data() + 2 * offset_ : nullptr;
        const size_t n = resampler_->process(in, pending_, &used, out + 2 * produced, frames - produced);
        produced += n;
        offset_ += used;
        pending_ -= used;
        // Once the input has ended, soxr is drained by calls without input until it gives
        // nothing more.
        if (!in && n == 0)
            drained_ = true;
    }
    return produced;
}

bool Source::rewind()
{
    if (!decoder_->rewind())
        return false;
    if (resampler_)
        resampler_->reset();
    // Frames left from the old position are dropped; with drained_ still set, pull would return 0
    // at once.
    pending_ = offset_ = 0;
    inputDone_ = drained_ = false;
    return true;
}

} // namespace audio
