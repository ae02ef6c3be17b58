// Rate conversion of interleaved stereo float with libsoxr at high quality.
#pragma once

#include <cstddef>

typedef struct soxr *soxr_t;

namespace audio {

class Resampler {
public:
    Resampler(double inRate, double outRate);
    ~Resampler();
    Resampler(const Resampler &) = delete;
    Resampler &operator=(const Resampler &) = delete;

    bool valid() const { return soxr_ != nullptr; }
    // Converts what fits: `used` tells how many input frames were taken; returns the
    // frames written. A null `in` marks the end of the input and drains what soxr holds.
    size_t process(const float *in, size_t inFrames, size_t *used, float *out, size_t outFrames);
    void reset();

private:
    soxr_t soxr_ = nullptr;
};

} // namespace audio
