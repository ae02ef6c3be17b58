// Decoding: every format from the caller's memory, frame counts and sameness with a
// reference decoder, tags skipped, rate conversion and channel mapping.
#include "audio_common.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace audiotest;
using testsupport::Sound;
using testsupport::TempDir;

namespace {

// A layer I stream made by hand (no Debian tool encodes layer I): 48 kHz mono at
// 128 kbit/s, so every frame is exactly 128 bytes; only the lowest subband carries sound, a
// steady value that the synthesis filter turns into a tone near 375 Hz.
QByteArray layerOneStream(int frames)
{
    QByteArray out;
    for (int f = 0; f < frames; ++f) {
        std::vector<int> bits;
        auto put = [&](unsigned v, int n) { for (int i = n - 1; i >= 0; --i) bits.push_back(int(v >> i) & 1); };
        put(0xFFF, 12); // sync
        put(1, 1);      // MPEG-1
        put(3, 2);      // layer I
        put(1, 1);      // no CRC
        put(4, 4);      // 128 kbit/s
        put(1, 2);      // 48 kHz
        put(0, 2);      // no padding, private bit
        put(3, 2);      // mono
        put(0, 6);      // mode extension, copyright, original, emphasis
        for (int sb = 0; sb < 32; ++sb)
            put(sb == 0 ? 3 : 0, 4); // 4 bits per sample in subband 0
        put(6, 6);                   // its scale factor
        for (int s = 0; s < 12; ++s)
            put(13, 4);
        bits.resize(128 * 8, 0);
        for (size_t i = 0; i < bits.size(); i += 8) {
            int byte = 0;
            for (int j = 0; j < 8; ++j)
                byte = byte << 1 | bits[i + size_t(j)];
            out.append(char(byte));
        }
    }
    return out;
}

// An ID3v2.3 tag holding a picture of `pictureBytes`, and an ID3v1 tag, around `mp3`.
QByteArray withTags(const QByteArray &mp3, int pictureBytes)
{
    QByteArray body = QByteArray("\0image/jpeg\0\x03\0", 14) + QByteArray(pictureBytes, '\xAB');
    QByteArray frame = "APIC";
    for (int shift : {24, 16, 8, 0})
        frame.append(char(body.size() >> shift));
    frame.append(QByteArray(2, '\0')).append(body);
    QByteArray tag = QByteArray("ID3\x03\0\0", 6);
    for (int shift : {21, 14, 7, 0})
        tag.append(char((frame.size() >> shift) & 0x7F));
    QByteArray v1 = "TAG" + QByteArray(30, 'T') + QByteArray(30, 'A') + QByteArray(30, 'B') + "2000" +
                    QByteArray(30, 'C') + QByteArray(1, '\0');
    return tag + frame + mp3 + v1;
}

// Stereo from a reference decode of any channel count (mono goes to both sides).
std::vector<float> asStereo(const Sound &s)
{
    if (s.channels == 2)
        return s.samples;
    std::vector<float> out;
    for (float v : s.channel(0)) {
        out.push_back(v);
        out.push_back(v);
    }
    return out;
}

struct FormatCase {
    const char *name;
    const char *make;      // makes x.<ext> from src.wav (1 s, 44.1 kHz, 440 Hz left, 660 Hz right)
    const char *file;      // the fixture
    const char *reference; // decodes it to ref.wav with another decoder
    int rate;              // output rate for the comparison: the file's own, so no conversion
    size_t frames;         // expected frames
    double minSnrDb;       // against the reference decode
};

// Frame counts: WAV, AIFF, FLAC, Vorbis and Opus are exact (Opus's pre-skip and end trim
// honoured). LAME writes its delay and padding into the first frame, and libsndfile's MPEG
// decoder (libmpg123, gapless) removes them: exact too. MP2 and MP1 files state no delay,
// so they decode to whole frames (1152 and 384 samples), as every decoder gives them.
const FormatCase kFormats[] = {
    {"WAV", "true", "src.wav", "cp src.wav ref.wav", 44100, 44100, 120},
    {"AIFF", "sox src.wav x.aiff", "x.aiff", "cp src.wav ref.wav", 44100, 44100, 120},
    {"FLAC", "flac -s -o x.flac src.wav", "x.flac", "cp src.wav ref.wav", 44100, 44100, 120},
    {"MP3 MPEG-1 320k", "lame --quiet -b 320 src.wav x.mp3", "x.mp3", "mpg123 -q -e f32 -w ref.wav x.mp3", 44100, 44100, 100},
    {"MP3 MPEG-2 22.05k", "sox src.wav -r 22050 s.wav && lame --quiet -V 2 s.wav x.mp3", "x.mp3",
     "mpg123 -q -e f32 -w ref.wav x.mp3", 22050, 22050, 100},
    {"MP3 MPEG-2.5 8k", "sox src.wav -r 8000 s.wav && lame --quiet -V 5 s.wav x.mp3", "x.mp3",
     "mpg123 -q -e f32 -w ref.wav x.mp3", 8000, 8000, 100},
    {"MP2", "sox src.wav x.mp2", "x.mp2", "mpg123 -q -e f32 -w ref.wav x.mp2", 44100, 39 * 1152, 100},
    {"Ogg Vorbis", "oggenc -Q -o x.ogg src.wav", "x.ogg", "sox x.ogg -e floating-point -b 32 ref.wav", 44100, 44100, 60},
    {"Opus", "opusenc --quiet src.wav x.opus", "x.opus", "opusdec --quiet --float --rate 48000 x.opus ref.wav", 48000, 48000, 60},
};

void PrintTo(const FormatCase &c, std::ostream *os) { *os << c.name; }

class Formats : public ::testing::TestWithParam<FormatCase> {};

} // namespace

TEST_P(Formats, DecodeToTheExpectedFramesAndMatchTheReference)
{
    const FormatCase &c = GetParam();
    TempDir dir;
    ASSERT_TRUE(sh(dir, "sox -n -r 44100 -b 16 src.wav synth 1 sine 440 sine 660 gain -6 && " + std::string(c.make)));
    ASSERT_TRUE(sh(dir, c.reference));
    Sound ref;
    ASSERT_TRUE(testsupport::readWav(dir / "ref.wav", ref));

    Library lib(BASS_DEVICE_NOSOUND, DWORD(c.rate));
    ASSERT_TRUE(lib.ok());
    std::vector<float> out;
    ASSERT_TRUE(decodeAll(testsupport::readFile(dir / c.file), out));
    EXPECT_EQ(out.size() / 2, c.frames);
    EXPECT_EQ(ref.frames(), c.frames) << "the reference decoder disagrees";
    EXPECT_GE(testsupport::matchSnrDb(out, asStereo(ref)), c.minSnrDb);
}

INSTANTIATE_TEST_SUITE_P(Audio, Formats, ::testing::ValuesIn(kFormats), [](const auto &info) {
    std::string name = info.param.name;
    for (char &ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

TEST(AudioDecode, LayerOneMatchesTheReference)
{
    TempDir dir;
    const QByteArray mp1 = layerOneStream(100);
    testsupport::writeFile(dir / "x.mp1", mp1);
    ASSERT_TRUE(sh(dir, "mpg123 -q -e f32 -w ref.wav x.mp1"));
    Sound ref;
    ASSERT_TRUE(testsupport::readWav(dir / "ref.wav", ref));
    Library lib(BASS_DEVICE_NOSOUND, 48000);
    std::vector<float> out;
    ASSERT_TRUE(decodeAll(mp1, out));
    EXPECT_EQ(out.size() / 2, 100u * 384);
    EXPECT_GE(testsupport::matchSnrDb(out, asStereo(ref)), 100);
    EXPECT_GT(testsupport::rms(out), 0.05);
}

TEST(AudioDecode, TagsBeforeAndAfterTheFramesAreSkipped)
{
    TempDir dir;
    ASSERT_TRUE(sh(dir, "sox -n -r 44100 -b 16 src.wav synth 1 sine 440 sine 660 gain -6 && lame --quiet -b 320 src.wav x.mp3"));
    const QByteArray mp3 = testsupport::readFile(dir / "x.mp3");
    Library lib;
    std::vector<float> plain, tagged, bigPicture;
    ASSERT_TRUE(decodeAll(mp3, plain));
    ASSERT_TRUE(decodeAll(withTags(mp3, 2000), tagged));
    ASSERT_TRUE(decodeAll(withTags(mp3, 3 * 1024 * 1024), bigPicture));
    EXPECT_EQ(plain.size(), 2u * 44100);
    EXPECT_EQ(tagged, plain);
    EXPECT_EQ(bigPicture, plain);
}

// A 48 kHz tone played at 44.1 kHz: soxr at high quality keeps the frequency and level and
// adds nothing audible (a float source, so the file's own noise does not hide it).
TEST(AudioDecode, ConvertedRateKeepsFrequencyLevelAndCleanness)
{
    TempDir dir;
    ASSERT_TRUE(sh(dir, "sox -n -r 48000 -c 1 -e floating-point -b 32 t.wav synth 2 sine 1000 gain -6"));
    Library lib;
    std::vector<float> out;
    ASSERT_TRUE(decodeAll(testsupport::readFile(dir / "t.wav"), out));
    EXPECT_NEAR(double(out.size() / 2), 88200, 2);
    Sound s{44100, 2, out};
    // The middle, away from the converter's start and end.
    const Sound middle = s.slice(4410, 88200 - 2 * 4410);
    const std::vector<float> left = middle.channel(0), right = middle.channel(1);
    EXPECT_EQ(left, right) << "mono goes to both sides alike";
    const double amplitude = std::pow(10.0, -6.0 / 20);
    EXPECT_NEAR(testsupport::toneFrequency(left, 44100), 1000.0, 0.01);
    EXPECT_NEAR(testsupport::toneAmplitude(left, 44100, 1000.0), amplitude, amplitude * 0.001);
    EXPECT_GE(testsupport::toneSnrDb(left, 44100, 1000.0), 100);
}

// Six channels (front left and right, centre, LFE, rear left and right) mix down to two
// without a change of level for a sound present in all of them.
TEST(AudioDecode, MoreChannelsMixDownKeepingTheLevel)
{
    TempDir dir;
    ASSERT_TRUE(sh(dir, "sox -n -r 44100 -c 6 -b 16 six.wav synth 1 sine 440 gain -6"));
    Library lib;
    std::vector<float> out;
    ASSERT_TRUE(decodeAll(testsupport::readFile(dir / "six.wav"), out));
    ASSERT_EQ(out.size(), 2u * 44100);
    Sound s{44100, 2, out};
    const double amplitude = std::pow(10.0, -6.0 / 20);
    for (int side : {0, 1})
        EXPECT_NEAR(testsupport::toneAmplitude(s.channel(side), 44100, 440), amplitude, amplitude * 0.01) << side;
}
