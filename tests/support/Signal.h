// Measuring sound in tests: WAV files read as float, levels, tone frequency and amplitude,
// and the ratio of a tone to everything else.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace testsupport {

struct Sound {
    int rate = 0;
    int channels = 0;
    std::vector<float> samples; // interleaved
    size_t frames() const { return channels ? samples.size() / size_t(channels) : 0; }
    // One channel, or (-1) the mean of all.
    std::vector<float> channel(int index) const;
    // Frames [from, from + count), clipped to what there is.
    Sound slice(size_t from, size_t count) const;
};

// PCM 8/16/24/32-bit or float 32/64-bit WAV (WAVE_FORMAT_EXTENSIBLE too). A data chunk whose
// size was never filled in (a recorder stopped abruptly) runs to the end of the file.
bool readWav(const std::string &path, Sound &sound);

double rms(const std::vector<float> &x);
double peak(const std::vector<float> &x);
// Amplitude of the sinusoid at `frequency` (a least-squares fit over the whole signal).
double toneAmplitude(const std::vector<float> &x, int rate, double frequency);
// Frequency of a single tone from its interpolated zero crossings.
double toneFrequency(const std::vector<float> &x, int rate);
// The tone at `frequency` against the rest after removing it, in dB.
double toneSnrDb(const std::vector<float> &x, int rate, double frequency);
// Signal `x` against its difference from `reference`, sample by sample, in dB.
double matchSnrDb(const std::vector<float> &x, const std::vector<float> &reference);

} // namespace testsupport
