// Helpers shared by the audio tests: the library opened for a test, fixtures made with
// Debian's tools, and whole decodes through the decode-only API.
#pragma once

#include "Bass.h"
#include "Signal.h"
#include "TestSupport.h"

#include <QByteArray>
#include <cstring>
#include <string>
#include <vector>

namespace audiotest {

// The library initialised for one test and freed after it, whatever the test does.
class Library {
public:
    explicit Library(int device = BASS_DEVICE_NOSOUND, DWORD rate = 44100)
        : ok_(BASS_Init(device, rate, 0, nullptr, nullptr) != 0) {}
    ~Library() { BASS_Free(); }
    bool ok() const { return ok_; }

private:
    bool ok_;
};

// Runs a shell command inside `dir`; true when it succeeded.
inline bool sh(const testsupport::TempDir &dir, const std::string &command)
{
    return testsupport::run("cd " + testsupport::shellQuote(dir.path()) + " && " + command + " >/dev/null 2>&1") == 0;
}

// A float WAV file of the given interleaved samples.
inline QByteArray wavBytes(int rate, int channels, const std::vector<float> &samples)
{
    QByteArray out;
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.append(char(v >> (8 * i))); };
    auto put16 = [&](uint16_t v) { out.append(char(v)); out.append(char(v >> 8)); };
    const uint32_t bytes = uint32_t(samples.size() * 4);
    out.append("RIFF");
    put32(36 + bytes);
    out.append("WAVEfmt ");
    put32(16);
    put16(3);
    put16(uint16_t(channels));
    put32(uint32_t(rate));
    put32(uint32_t(rate * channels * 4));
    put16(uint16_t(channels * 4));
    put16(32);
    out.append("data");
    put32(bytes);
    out.append(reinterpret_cast<const char *>(samples.data()), int(bytes));
    return out;
}

// Decodes a whole block through a decode-only stream (the library must be initialised).
// Returns false when no stream could be made. `volume` is set before the first read.
inline bool decodeAll(const QByteArray &bytes, std::vector<float> &out, float volume = 1.0f)
{
    out.clear();
    const HSTREAM h = BASS_StreamCreateFile(TRUE, bytes.constData(), 0, QWORD(bytes.size()), BASS_STREAM_DECODE);
    if (h == 0)
        return false;
    if (volume != 1.0f)
        BASS_ChannelSetAttribute(h, BASS_ATTRIB_VOL, volume);
    std::vector<float> buffer(2 * 10000);
    for (;;) {
        const DWORD got = BASS_ChannelGetData(h, buffer.data(), DWORD(buffer.size() * sizeof(float)) | BASS_DATA_FLOAT);
        if (got == DWORD(-1))
            break;
        out.insert(out.end(), buffer.begin(), buffer.begin() + long(got / sizeof(float)));
    }
    BASS_StreamFree(h);
    return true;
}

} // namespace audiotest
