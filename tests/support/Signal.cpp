/*
 * Decodes WAV bytes into interleaved floats and measures them. Samples are scaled so that integer
 * full scale is about 1.0, and the measuring functions take one channel at a time, as cut out by
 * slice() and channel(). The tone measurements share one least-squares fit: its two coefficients
 * give the amplitude, and subtracting the fitted tone leaves the noise. Sums run in double so that
 * long recordings do not lose small contributions.
 */
#include "Signal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace testsupport {

namespace {

// Built byte by byte, so neither host byte order nor alignment matters. Each byte is widened
// first, because shifting a promoted int by 24 could overflow its sign bit.
uint32_t le32(const unsigned char *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const unsigned char *p) { return uint16_t(p[0] | p[1] << 8); }

// Least-squares fit of a*cos + b*sin at `frequency`; returns {a, b}.
std::pair<double, double> fitTone(const std::vector<float> &x, int rate, double frequency)
{
    // Sums for the two normal equations. The cross term cs stays in because sine and cosine are
    // orthogonal only over whole half periods.
    double cc = 0, ss = 0, cs = 0, xc = 0, xs = 0;
    const double w = 2 * M_PI * frequency / rate;
    for (size_t n = 0; n < x.size(); ++n) {
        const double c = std::cos(w * double(n)), s = std::sin(w * double(n));
        cc += c * c;
        ss += s * s;
        cs += c * s;
        xc += x[n] * c;
        xs += x[n] * s;
    }
    // Zero when the equations have no single solution, as with no samples or at frequency 0, where
    // every sine term is 0.
    const double det = cc * ss - cs * cs;
    if (det == 0)
        return {0, 0};
    return {(xc * ss - xs * cs) / det, (xs * cc - xc * cs) / det};
}

} // namespace

std::vector<float> Sound::channel(int index) const
{
    std::vector<float> out(frames());
    for (size_t i = 0; i < out.size(); ++i) {
        // The index is not checked against the channel count; a negative one selects the mean.
        if (index >= 0) {
            out[i] = samples[i * size_t(channels) + size_t(index)];
        } else {
            double sum = 0;
            for (int c = 0; c < channels; ++c)
                sum += samples[i * size_t(channels) + size_t(c)];
            out[i] = float(sum / channels);
        }
    }
    return out;
}

Sound Sound::slice(size_t from, size_t count) const
{
    Sound s;
    s.rate = rate;
    s.channels = channels;
    // Clip the start first, so that the unsigned subtraction below cannot wrap. With 10 frames,
    // from 8 and count 5 give 2 frames; from 12 gives none.
    from = std::min(from, frames());
    count = std::min(count, frames() - from);
    s.samples.assign(samples.begin() + long(from * size_t(channels)),
                     samples.begin() + long((from + count) * size_t(channels)));
    return s;
}

bool readWav(const std::string &path, Sound &sound)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (d.size() < 12 || std::memcmp(d.data(), "RIFF", 4) != 0 || std::memcmp(d.data() + 8, "WAVE", 4) != 0)
        return false;
    int format = 0, bits = 0;
    sound = Sound();
    // Walk the chunks, each with a 4-byte name and a 4-byte size, until the sample data is found.
    // Unknown chunks are skipped.
    for (size_t at = 12; at + 8 <= d.size();) {
        const unsigned char *chunk = d.data() + at;
        size_t size = le32(chunk + 4);
        const size_t body = at + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16 && body + 16 <= d.size()) {
            format = le16(d.data() + body);
            sound.channels = le16(d.data() + body + 2);
            sound.rate = int(le32(d.data() + body + 4));
            bits = le16(d.data() + body + 14);
            // The extensible layout keeps the real format code in the first two bytes of its
            // sub-format GUID, at offset 24.
            if (format == 0xFFFE && size >= 26)
                format = le16(d.data() + body + 24);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (size == 0 || size == 0xFFFFFFFFu || body + size > d.size())
                size = d.size() - body;
            // Also catches a data chunk that comes before any format chunk, since channels is
            // still 0 then.
            if (sound.channels <= 0 || bits % 8 != 0 || bits == 0)
                return false;
            const size_t bytes = size_t(bits / 8);
            // Keep whole frames only: 11 bytes of 16-bit stereo hold 5 samples, of which 4 are
            // used.
            const size_t count = size / bytes / size_t(sound.channels) * size_t(sound.channels);
            sound.samples.resize(count);
            const unsigned char *p = d.data() + body;
            for (size_t i = 0; i < count; ++i, p += bytes) {
                float v = 0;
                if (format == 3 && bits == 32) {
                    uint32_t u = le32(p);
                    std::memcpy(&v, &u, 4);
                } else if (format == 3 && bits == 64) {
                    uint64_t u = uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32;
                    double dv;
                    std::memcpy(&dv, &u, 8);
                    v = float(dv);
                } else if (format == 1 && bits == 8) {
                    // 8-bit WAV samples are unsigned, with silence at 128.
                    v = (float(p[0]) - 128.0f) / 128.0f;
                } else if (format == 1) {
                    int64_t s = 0;
                    for (size_t b = 0; b < bytes; ++b)
                        s |= int64_t(p[b]) << (8 * b);
                    // Move the sample's sign bit to the top and back to extend it: 24-bit FF FF FF
                    // becomes -1, not 16777215. Dividing by 2^23 then maps the range to -1 up to
                    // just below 1.
                    const int shift = int(64 - bits);
                    s = (s << shift) >> shift;
                    v = float(double(s) / double(int64_t(1) << (bits - 1)));
                } else {
                    return false;
                }
                sound.samples[i] = v;
            }
            return true;
        }
        // Chunks are padded to even length without counting the pad byte, so a size of 5 advances
        // by 6.
        at = body + size + (size & 1);
    }
    return false;
}

double rms(const std::vector<float> &x)
{
    if (x.empty())
        return 0;
    double sum = 0;
    for (float v : x)
        sum += double(v) * v;
    return std::sqrt(sum / double(x.size()));
}

double peak(const std::vector<float> &x)
{
    double p = 0;
    for (float v : x)
        p = std::max(p, double(std::fabs(v)));
    return p;
}

double toneAmplitude(const std::vector<float> &x, int rate, double frequency)
{
    const auto [a, b] = fitTone(x, rate, frequency);
    // Combining both coefficients makes the result independent of the tone's phase.
    return std::hypot(a, b);
}

double toneFrequency(const std::vector<float> &x, int rate)
{
    // -1 means no crossing yet; real crossing times are never negative.
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t n = 1; n < x.size(); ++n) {
        if (x[n - 1] < 0 && x[n] >= 0) {
            // Place the crossing on the line between both samples: from -0.25 to 0.75 it lies a
            // quarter of a sample after n - 1.
            const double t = double(n - 1) + double(-x[n - 1]) / double(x[n] - x[n - 1]);
            if (first < 0)
                first = t;
            else
                ++crossings;
            last = t;
        }
    }
    if (crossings == 0)
        return 0;
    // The first crossing only starts the clock, so crossings counts whole periods between first
    // and last. At rate 44100, 10 periods over 441 samples give 1000 Hz.
    return crossings * rate / (last - first);
}

double toneSnrDb(const std::vector<float> &x, int rate, double frequency)
{
    const auto [a, b] = fitTone(x, rate, frequency);
    const double w = 2 * M_PI * frequency / rate;
    double signal = 0, noise = 0;
    for (size_t n = 0; n < x.size(); ++n) {
        const double tone = a * std::cos(w * double(n)) + b * std::sin(w * double(n));
        signal += tone * tone;
        noise += (x[n] - tone) * (x[n] - tone);
    }
    // The floor keeps a perfect fit finite instead of dividing by zero.
    return 10 * std::log10(signal / std::max(noise, 1e-30));
}

double matchSnrDb(const std::vector<float> &x, const std::vector<float> &reference)
{
    double signal = 0, noise = 0;
    // Only the common length is compared, without aligning the two: a delay or a change of level
    // counts as noise.
    const size_t n = std::min(x.size(), reference.size());
    for (size_t i = 0; i < n; ++i) {
        signal += double(reference[i]) * reference[i];
        noise += (double(x[i]) - reference[i]) * (double(x[i]) - reference[i]);
    }
    return 10 * std::log10(signal / std::max(noise, 1e-30));
}

} // namespace testsupport
