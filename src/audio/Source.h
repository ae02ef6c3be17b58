// One stream's sound as the mixer wants it: the decoder's frames mapped to stereo and
// converted to the output rate, pulled in large chunks.
#pragma once

#include "audio/Decoder.h"
#include "audio/Resampler.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace audio {

class Source {
public:
    // The frames that one pull decodes from the file at most; large, so that the decoder
    // runs seldom and its per-call cost vanishes.
    static constexpr size_t kChunkFrames = 8192;

    static std::unique_ptr<Source> open(const void *data, int64_t size, int outRate);

    // Writes up to `frames` stereo frames at the output rate; returns fewer only at the end.
    size_t pull(float *out, size_t frames);
    bool rewind();

private:
    Source() = default;
    // Decodes the next chunk into stereo_; false at the end of the file.
    bool decodeChunk();
    void setUpMixDown();

    std::unique_ptr<Decoder> decoder_;
    std::unique_ptr<Resampler> resampler_;
    std::vector<float> raw_;    // the decoder's frames, its own channel count
    std::vector<float> stereo_; // the same frames as stereo
    size_t pending_ = 0;        // stereo frames not yet passed on
    size_t offset_ = 0;         // first of them
    bool inputDone_ = false;
    bool drained_ = false;
    // Mixing more than two channels down: each channel's share of left and right.
    std::vector<float> toLeft_;
    std::vector<float> toRight_;
};

} // namespace audio
