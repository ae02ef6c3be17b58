/*
 * Keeps one soxr stereo converter for its lifetime; if creation fails the pointer stays null, and
 * process() and reset() pass it on unchecked, so valid() has to be asked first.
 */
#include "audio/Resampler.h"

#include <soxr.h>

namespace audio {

Resampler::Resampler(double inRate, double outRate)
{
    soxr_error_t error = nullptr;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    // One thread: the conversion runs on the decoding thread beside everything else.
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_ = soxr_create(inRate, outRate, 2, &error, &io, &quality, &runtime);
    if (error) {
        soxr_delete(soxr_);
        soxr_ = nullptr;
    }
}

Resampler::~Resampler()
{
    soxr_delete(soxr_);
}

size_t Resampler::process(const float *in, size_t inFrames, size_t *used, float *out, size_t outFrames)
{
    size_t idone = 0;
    size_t odone = 0;
    // soxr can stop before the input is used up once `out` is full, so the caller must offer the
    // remainder again.
    soxr_process(soxr_, in, in ? inFrames : 0, &idone, out, outFrames, &odone);
    if (used)
        *used = idone;
    return odone;
}

void Resampler::reset()
{
    // Drops the signal still held inside but keeps the rates and quality.
    soxr_clear(soxr_);
}

} // namespace audio
