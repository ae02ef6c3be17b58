// The API's rules: handles, the life of a stream, volume, mixing, and data that is no good.
#include "audio_common.h"

#include "audio/Mixer.h"
#include "audio/Source.h"
#include "audio/Stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

using namespace audiotest;
using namespace std::chrono_literals;
using testsupport::TempDir;
using testsupport::waitUntil;

namespace {

std::vector<float> tone(int rate, double seconds, double frequency, float amplitude)
{
    std::vector<float> s(size_t(rate * seconds) * 2);
    for (size_t i = 0; i < s.size() / 2; ++i)
        s[2 * i] = s[2 * i + 1] = amplitude * float(std::sin(2 * M_PI * frequency * double(i) / rate));
    return s;
}

HSTREAM create(const QByteArray &bytes, DWORD flags = 0)
{
    return BASS_StreamCreateFile(TRUE, bytes.constData(), 0, QWORD(bytes.size()), flags);
}

} // namespace

TEST(AudioApi, VersionInitAndFree)
{
    EXPECT_EQ(BASS_GetVersion() >> 16, 0x0204u);
    EXPECT_FALSE(BASS_Free()) << "nothing to free";
    {
        Library lib;
        ASSERT_TRUE(lib.ok());
        EXPECT_FALSE(BASS_Init(BASS_DEVICE_NOSOUND, 44100, 0, nullptr, nullptr)) << "already initialised";
    }
    EXPECT_FALSE(BASS_Init(7, 44100, 0, nullptr, nullptr)) << "no such device";
    EXPECT_FALSE(BASS_Init(BASS_DEVICE_NOSOUND, 0, 0, nullptr, nullptr));
}

TEST(AudioApi, StreamsAreMadeOnlyOverAudioInMemoryWithADevice)
{
    const QByteArray wav = wavBytes(44100, 2, tone(44100, 0.1, 440, 0.5f));
    EXPECT_EQ(create(wav), 0u) << "no device initialised yet";
    Library lib;
    const QByteArray text = "This is a text file, not a sound.\n";
    QByteArray noise(20000, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 2654435761u) >> 13);
    EXPECT_EQ(BASS_StreamCreateFile(TRUE, wav.constData(), 0, 0, 0), 0u) << "empty block";
    EXPECT_EQ(BASS_StreamCreateFile(TRUE, nullptr, 0, 100, 0), 0u);
    EXPECT_EQ(create(text), 0u);
    EXPECT_EQ(create(noise), 0u);
    EXPECT_EQ(create(wav.left(44)), 0u) << "a header without frames gives no sound";
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, "/no/such/file.mp3", 0, 0, 0), 0u);
    const HSTREAM h = create(wav);
    EXPECT_GE(h, 45u);
    // The offset picks the file out of a larger block.
    const QByteArray padded = QByteArray(100, 'x') + wav;
    EXPECT_GE(BASS_StreamCreateFile(TRUE, padded.constData(), 100, QWORD(wav.size()), 0), 45u);
}

// Handles are never below 45 and never given twice, not even after the library has been
// freed and initialised again; a call with 0, a freed or an unknown handle fails and
// changes nothing.
TEST(AudioApi, HandleRules)
{
    const QByteArray wav = wavBytes(44100, 2, tone(44100, 5, 440, 0.5f));
    std::vector<HSTREAM> seen;
    HSTREAM freedInEarlierLibrary = 0;
    {
        Library lib;
        freedInEarlierLibrary = create(wav);
        seen.push_back(freedInEarlierLibrary);
    }
    Library lib;
    const HSTREAM live = create(wav);
    const HSTREAM freed = create(wav);
    const HSTREAM decoder = create(wav, BASS_STREAM_DECODE);
    seen.insert(seen.end(), {live, freed, decoder});
    ASSERT_TRUE(BASS_StreamFree(freed));
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_GE(seen[i], 45u);
        if (i > 0) {
            EXPECT_GT(seen[i], seen[i - 1]);
        }
    }
    ASSERT_TRUE(BASS_ChannelPlay(live, FALSE));

    struct Bad {
        const char *what;
        DWORD handle;
    } const bad[] = {{"zero", 0}, {"freed", freed}, {"freed before the last Init", freedInEarlierLibrary},
                     {"unknown", decoder + 1000}, {"low", 44}};
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.what);
        float buffer[64];
        EXPECT_FALSE(BASS_ChannelPlay(b.handle, FALSE));
        EXPECT_FALSE(BASS_ChannelPlay(b.handle, TRUE));
        EXPECT_FALSE(BASS_ChannelPause(b.handle));
        EXPECT_FALSE(BASS_ChannelStop(b.handle));
        EXPECT_FALSE(BASS_ChannelSetAttribute(b.handle, BASS_ATTRIB_VOL, 0.5f));
        EXPECT_EQ(BASS_ChannelIsActive(b.handle), DWORD(BASS_ACTIVE_STOPPED));
        EXPECT_EQ(BASS_ChannelGetData(b.handle, buffer, sizeof buffer), DWORD(-1));
        EXPECT_FALSE(BASS_StreamFree(b.handle));
    }
    // Decode-only streams are read, never played; played streams are not read.
    float buffer[64];
    EXPECT_FALSE(BASS_ChannelPlay(decoder, FALSE));
    EXPECT_EQ(BASS_ChannelGetData(live, buffer, sizeof buffer), DWORD(-1));
    EXPECT_EQ(BASS_ChannelGetData(decoder, buffer, sizeof buffer), sizeof buffer);
    EXPECT_FALSE(BASS_ChannelSetAttribute(live, 99, 0.5f)) << "unknown attribute";
    EXPECT_EQ(BASS_ChannelIsActive(live), DWORD(BASS_ACTIVE_PLAYING)) << "nothing above touched it";
    const HSTREAM next = create(wav);
    EXPECT_GT(next, decoder);
}

TEST(AudioApi, PlayPauseStopAndTheEnd)
{
    Library lib; // the silent device: streams play in real time with nothing to hear
    const QByteArray shortTone = wavBytes(44100, 2, tone(44100, 0.3, 440, 0.5f));
    const QByteArray longTone = wavBytes(44100, 2, tone(44100, 30, 440, 0.5f));
    const HSTREAM h = create(longTone);
    EXPECT_EQ(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_STOPPED)) << "not started yet";
    EXPECT_FALSE(BASS_ChannelPause(h)) << "nothing to pause";
    EXPECT_TRUE(BASS_ChannelPlay(h, FALSE));
    EXPECT_EQ(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_PLAYING));
    EXPECT_TRUE(BASS_ChannelPause(h));
    EXPECT_EQ(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_PAUSED));
    EXPECT_TRUE(BASS_ChannelPlay(h, FALSE));
    EXPECT_EQ(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_PLAYING));
    EXPECT_TRUE(BASS_ChannelStop(h));
    EXPECT_EQ(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_STOPPED));
    EXPECT_TRUE(BASS_ChannelPause(h) == FALSE);

    // Played to its end, the stream counts as stopped and stays until freed.
    const HSTREAM s = create(shortTone);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
    EXPECT_TRUE(waitUntil([&] { return BASS_ChannelIsActive(s) == BASS_ACTIVE_STOPPED; }, 20s));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms) << "it took no time to play";
    EXPECT_TRUE(BASS_ChannelSetAttribute(s, BASS_ATTRIB_VOL, 0.5f)) << "still a stream";
    // Played again, it starts over.
    ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
    EXPECT_EQ(BASS_ChannelIsActive(s), DWORD(BASS_ACTIVE_PLAYING));
    EXPECT_TRUE(waitUntil([&] { return BASS_ChannelIsActive(s) == BASS_ACTIVE_STOPPED; }, 20s));
    EXPECT_TRUE(BASS_StreamFree(s));
    EXPECT_EQ(BASS_ChannelIsActive(s), DWORD(BASS_ACTIVE_STOPPED));
}

// Freeing is synchronous: right after BASS_StreamFree the block may be scribbled over and
// released while the device and the decoder go on (AddressSanitizer and ThreadSanitizer
// runs make any late read an error).
TEST(AudioApi, FreeWhilePlayingReleasesTheBlockAtOnce)
{
    Library lib;
    TempDir dir;
    ASSERT_TRUE(sh(dir, "sox -n -r 48000 -b 16 t.wav synth 5 sine 440 gain -6 && lame --quiet -b 128 t.wav t.mp3"));
    const QByteArray mp3 = testsupport::readFile(dir / "t.mp3");
    for (int round = 0; round < 10; ++round) {
        auto block = std::make_unique<char[]>(size_t(mp3.size()));
        std::memcpy(block.get(), mp3.constData(), size_t(mp3.size()));
        const HSTREAM h = BASS_StreamCreateFile(TRUE, block.get(), 0, QWORD(mp3.size()), 0);
        ASSERT_GE(h, 45u);
        ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
        std::this_thread::sleep_for(std::chrono::milliseconds(20 * round));
        ASSERT_TRUE(BASS_StreamFree(h));
        std::memset(block.get(), 0x5A, size_t(mp3.size()));
        block.reset();
    }
    // Free with streams still playing releases them all.
    const HSTREAM a = create(mp3), b = create(mp3);
    BASS_ChannelPlay(a, FALSE);
    BASS_ChannelPlay(b, FALSE);
}

TEST(AudioApi, VolumeScalesEverySampleExactly)
{
    Library lib;
    const QByteArray wav = wavBytes(44100, 2, tone(44100, 0.5, 440, 0.8f));
    std::vector<float> full, quiet;
    ASSERT_TRUE(decodeAll(wav, full));
    ASSERT_TRUE(decodeAll(wav, quiet, 0.37f));
    ASSERT_EQ(quiet.size(), full.size());
    size_t differing = 0;
    for (size_t i = 0; i < full.size(); ++i)
        differing += quiet[i] != full[i] * 0.37f;
    EXPECT_EQ(differing, 0u) << "from the very first sample: no fade-in";
}

// The mixer itself, with two real streams: the output is their sum, and a change of gain
// on a playing stream glides over 5 ms instead of jumping.
TEST(AudioApi, MixerSumsStreamsAndRampsVolume)
{
    constexpr int kRate = 44100;
    const QByteArray a = wavBytes(kRate, 2, tone(kRate, 1, 440, 0.3f));
    const QByteArray b = wavBytes(kRate, 2, std::vector<float>(size_t(kRate) * 2, 0.25f)); // steady 0.25
    auto stream = [&](const QByteArray &bytes) {
        auto s = std::make_unique<audio::Stream>(audio::Source::open(bytes.constData(), bytes.size(), kRate), kRate, false);
        s->fillAll();
        s->gain().snap();
        s->setState(audio::Stream::State::Playing);
        return s;
    };
    auto sa = stream(a), sb = stream(b);
    audio::Mixer mixer(kRate);
    mixer.add(sa.get());
    mixer.add(sb.get());
    std::vector<float> out(2 * 1000);
    mixer.mix(out.data(), 1000);
    const std::vector<float> expectA = tone(kRate, 1, 440, 0.3f);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], expectA[i] + 0.25f) << i;

    mixer.remove(sa.get());
    sb->gain().setTarget(0.0f);
    mixer.mix(out.data(), 1000);
    const size_t rampFrames = size_t(std::lround(audio::Gain::kRampSeconds * kRate));
    for (size_t i = 1; i < 1000; ++i) {
        EXPECT_LE(out[2 * i], out[2 * (i - 1)]) << i;
        EXPECT_LE(out[2 * (i - 1)] - out[2 * i], 0.25f / float(rampFrames) * 1.01f) << "a jump at " << i;
    }
    EXPECT_GT(out[0], 0.2f);
    EXPECT_EQ(out[2 * (rampFrames - 1)], 0.0f);
    EXPECT_EQ(out[2 * 999], 0.0f);
}

// Broken data gives no stream or a stream that ends cleanly, never a crash.
TEST(AudioApi, DamagedFilesGiveNoStreamOrACleanEnd)
{
    TempDir dir;
    ASSERT_TRUE(sh(dir, "sox -n -r 44100 -b 16 src.wav synth 0.5 sine 440 gain -6 && lame --quiet -b 320 src.wav x.mp3 && "
                        "flac -s -o x.flac src.wav && oggenc -Q -o x.ogg src.wav && opusenc --quiet src.wav x.opus"));
    struct Damaged {
        std::string name;
        QByteArray bytes;
    };
    std::vector<Damaged> cases;
    QByteArray junk(3000, '\0');
    for (int i = 0; i < junk.size(); ++i)
        junk[i] = char((i * 2654435761u) >> 11);
    for (const char *file : {"x.mp3", "x.flac", "x.ogg", "x.opus", "src.wav"}) {
        const QByteArray whole = testsupport::readFile(dir / file);
        for (double cut : {0.02, 0.5, 0.97})
            cases.push_back({std::string(file) + " cut at " + std::to_string(cut), whole.left(int(whole.size() * cut))});
        const int middle = whole.size() / 2;
        cases.push_back({std::string(file) + " junk in the middle", whole.left(middle) + junk + whole.mid(middle)});
        cases.push_back({std::string(file) + " zeros in the middle", whole.left(middle) + QByteArray(3000, '\0') + whole.mid(middle)});
        QByteArray flipped = whole;
        for (int i = 200; i < flipped.size(); i += 97)
            flipped[i] = char(flipped[i] ^ 0x55);
        cases.push_back({std::string(file) + " bits flipped", flipped});
    }
    Library lib;
    for (const Damaged &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> out;
        if (decodeAll(c.bytes, out)) {
            EXPECT_LE(out.size() / 2, 44100u);
        }
        // The same as a played stream, on the silent device: it plays to a stop.
        const HSTREAM h = create(c.bytes);
        if (h != 0) {
            ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
            EXPECT_TRUE(waitUntil([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; }, 60s));
            BASS_StreamFree(h);
        }
    }
}

// Leaks inside Debian's libraries, reported when the tests run under LeakSanitizer and not
// ours to mend: libvorbis's header state when libsndfile gives up on a damaged Ogg file,
// and what PulseAudio's client and D-Bus keep for the life of the process.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:vorbis_info_init\n"
           "leak:libpulse.so\n"
           "leak:libdbus-1.so\n";
}

// PulseAudio's client hands audio between its threads through a shared-memory ring whose
// synchronisation ThreadSanitizer cannot see; its reports point inside those libraries.
extern "C" const char *__tsan_default_suppressions()
{
    return "race:libpulsecommon\n"
           "race:libpulse.so\n";
}
