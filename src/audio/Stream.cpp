/*
 * Moves decoded frames from a Source to their consumer in one of two ways. Ordinary streams are
 * filled ahead: fill pulls into chunk_ and writes that to the ring, until a short pull sets
 * decodedAll_. Decode-only streams ask for a ring of size 0, and readDecoded pulls for the caller
 * directly, by way of the same chunk_.
 */
#include "audio/Stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace audio {

namespace {
// One fill: about one decoder chunk's worth at the output rate, so that the decoder runs in
// large pieces, a few times a second.
constexpr size_t kFillFrames = Source::kChunkFrames;
} // namespace

Stream::Stream(std::unique_ptr<Source> source, int rate, bool decodeOnly)
    : source_(std::move(source)), rate_(rate), decodeOnly_(decodeOnly),
      ring_(decodeOnly ? 0 : size_t(std::ceil(kAheadSeconds * rate))), chunk_(kFillFrames * 2)
{
}

bool Stream::fill()
{
    if (decodeOnly_ || decodedAll_.load(std::memory_order_relaxed) || ring_.writable() < kFillFrames)
        return false;
    const size_t n = source_->pull(chunk_.data(), kFillFrames);
    ring_.write(chunk_.data(), n);
    // A sound that ends exactly on a chunk boundary takes one more fill, which writes 0 frames and
    // sets the flag. It is set after the write, so whoever sees it through decodedAll also sees
    // the last frames.
    if (n < kFillFrames)
        decodedAll_.store(true, std::memory_order_release);
    return true;
}

size_t Stream::fillAll()
{
    while (fill()) {
    }
    return ring_.capacity() - ring_.writable();
}

bool Stream::rewind()
{
    if (!source_->rewind())
        return false;
    ring_.clear();
    decodedAll_.store(false, std::memory_order_relaxed);
    return true;
}

size_t Stream::readDecoded(float *out, size_t frames)
{
    readStarted_ = true;
    size_t done = 0;
    while (done < frames) {
        const size_t want = std::min(kFillFrames, frames - done);
        const size_t got = source_->pull(chunk_.data(), want);
        std::memset(out + 2 * done, 0, got * 2 * sizeof(float));
        gain_.mixInto(chunk_.data(), out + 2 * done, got, rate_);
        done += got;
        if (got < want)
            break;
    }
    return done;
}

} // namespace audio
