// Sound really played: the default output (the private PulseAudio server's null sink) is
// recorded from its monitor while the library plays a tone.
#include "audio_common.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <sys/stat.h>

using namespace audiotest;
using namespace std::chrono_literals;
using testsupport::Sound;
using testsupport::TempDir;

namespace {

constexpr int kRate = 44100;
constexpr double kFrequency = 440;
constexpr float kAmplitude = 0.5f;

QByteArray toneWav(double seconds)
{
    std::vector<float> s(size_t(kRate * seconds) * 2);
    for (size_t i = 0; i < s.size() / 2; ++i)
        s[2 * i] = s[2 * i + 1] = kAmplitude * float(std::sin(2 * M_PI * kFrequency * double(i) / kRate));
    return wavBytes(kRate, 2, s);
}

long long fileSize(const std::string &path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Records two seconds of the null sink and returns the last second: by then whatever was
// changed before the recording began has reached the sink.
Sound recordSettled(const TempDir &dir, const std::string &name)
{
    const std::string path = dir / name;
    {
        testsupport::Child recorder("exec parecord --device=null.monitor --file-format=wav --format=float32le --rate=44100 "
                                    "--channels=2 " + testsupport::shellQuote(path));
        const long long twoSeconds = 2LL * kRate * 2 * 4;
        EXPECT_TRUE(testsupport::waitUntil([&] { return fileSize(path) > twoSeconds; }, 30s)) << "parecord records nothing";
        recorder.terminate();
        recorder.wait(10s);
    }
    Sound s;
    EXPECT_TRUE(testsupport::readWav(path, s));
    return s.slice(s.frames() > size_t(kRate) ? s.frames() - size_t(kRate) : 0, size_t(kRate));
}

} // namespace

TEST(AudioOutput, ToneIsHeardAtItsLevelAndStopsOnPauseAndStop)
{
    if (!std::getenv("PULSE_SERVER"))
        GTEST_SKIP() << "needs the private desktop (scripts/with-desktop)";
    TempDir dir;
    Library lib(BASS_DEVICE_DEFAULT);
    ASSERT_TRUE(lib.ok()) << "the default output did not open";
    const QByteArray wav = toneWav(30);

    const HSTREAM h = BASS_StreamCreateFile(TRUE, wav.constData(), 0, QWORD(wav.size()), 0);
    ASSERT_GE(h, 45u);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    const Sound full = recordSettled(dir, "full.wav");
    for (int side : {0, 1}) {
        const std::vector<float> x = full.channel(side);
        EXPECT_NEAR(testsupport::toneFrequency(x, kRate), kFrequency, 0.5) << side;
        EXPECT_NEAR(testsupport::toneAmplitude(x, kRate, kFrequency), kAmplitude, kAmplitude * 0.03) << side;
        EXPECT_GE(testsupport::toneSnrDb(x, kRate, kFrequency), 40) << "clicks or gaps, side " << side;
    }

    ASSERT_TRUE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_VOL, 0.5f));
    const Sound half = recordSettled(dir, "half.wav");
    EXPECT_NEAR(testsupport::toneAmplitude(half.channel(0), kRate, kFrequency) /
                    testsupport::toneAmplitude(full.channel(0), kRate, kFrequency),
                0.5, 0.01);

    ASSERT_TRUE(BASS_ChannelPause(h));
    EXPECT_LT(testsupport::peak(recordSettled(dir, "paused.wav").samples), 1e-4);

    const HSTREAM second = BASS_StreamCreateFile(TRUE, wav.constData(), 0, QWORD(wav.size()), 0);
    ASSERT_TRUE(BASS_ChannelPlay(second, FALSE));
    EXPECT_NEAR(testsupport::toneAmplitude(recordSettled(dir, "again.wav").channel(0), kRate, kFrequency), kAmplitude,
                kAmplitude * 0.03);
    ASSERT_TRUE(BASS_ChannelStop(second));
    EXPECT_LT(testsupport::peak(recordSettled(dir, "stopped.wav").samples), 1e-4);
}

// Run by the test below in a child whose PulseAudio server does not exist.
TEST(AudioOutput, DISABLED_InitFailsWithoutOutput)
{
    EXPECT_FALSE(BASS_Init(BASS_DEVICE_DEFAULT, 44100, 0, nullptr, nullptr));
    EXPECT_FALSE(BASS_Free());
}

// With no output to open, BASS_Init gives 0, and nothing on the way (SDL, PulseAudio's
// client, ALSA) prints a word.
TEST(AudioOutput, NoOutputFailsQuietly)
{
    TempDir dir;
    const std::string err = dir / "stderr";
    // Sanitizer builds print a table of the library leaks they were told to ignore; that
    // table is the sanitizer's, not the program's.
    const int code = testsupport::run(
        "LSAN_OPTIONS=print_suppressions=0 PULSE_SERVER=unix:" + testsupport::shellQuote(dir / "none") + " /proc/" + std::to_string(getpid()) +
        "/exe --gtest_also_run_disabled_tests --gtest_filter=AudioOutput.DISABLED_InitFailsWithoutOutput >/dev/null 2>" +
        testsupport::shellQuote(err));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(testsupport::readFile(err).toStdString(), "");
}
