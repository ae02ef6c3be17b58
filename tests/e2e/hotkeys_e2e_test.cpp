// The real program driven by its global hot keys alone: key presses from xdotool, the sound
// heard at the null sink's monitor, with the player's window focused and with another
// program's window focused.
#include <QByteArray>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "PlayerProcess.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// What the monitor is recording now: raw 16-bit stereo at 44100 Hz, read from the end of the
// growing file.
class Monitor {
public:
    static constexpr int rate = 44100;
    static constexpr int frameBytes = 4;

    explicit Monitor(const std::string &file)
        : file_(file),
          child_("exec parecord -d null.monitor --raw --format=s16le --rate=44100 --channels=2 "
                 "--latency-msec=50 >"
                 + shellQuote(file))
    {
    }

    struct Sound {
        double rms = 0;       // of the left channel, in sample units
        double frequency = 0; // from the zero crossings of the left channel
    };

    qint64 frames() const { return readFile(file_).size() / frameBytes; }

    // The last quarter of a second; nothing until that much has been recorded.
    bool latest(Sound *sound) const
    {
        const QByteArray bytes = readFile(file_);
        const qint64 count = rate / 4;
        const qint64 available = bytes.size() / frameBytes;
        if (available < count)
            return false;
        const char *data = bytes.constData() + (available - count) * frameBytes;
        double sum = 0;
        int crossings = 0;
        int16_t previous = 0;
        for (qint64 i = 0; i < count; ++i) {
            int16_t left;
            std::memcpy(&left, data + i * frameBytes, sizeof left);
            sum += double(left) * left;
            if (i > 0 && ((previous < 0) != (left < 0)))
                ++crossings;
            previous = left;
        }
        sound->rms = std::sqrt(sum / double(count));
        sound->frequency = crossings / 2.0 / (double(count) / rate);
        return true;
    }

    // Waits until what is heard now fulfils the condition, then once more on fresh sound, so
    // that a quarter second straddling a change is not taken for the settled result.
    bool waitFor(const std::function<bool(const Sound &)> &condition, Sound *heard = nullptr)
    {
        Sound sound;
        auto holds = [&] { return latest(&sound) && condition(sound); };
        if (!waitUntil(holds, 30s, 50ms))
            return false;
        const qint64 after = frames() + rate / 4;
        if (!waitUntil([&] { return frames() >= after; }, 30s, 50ms))
            return false;
        const bool held = holds();
        if (heard)
            *heard = sound;
        return held;
    }

private:
    std::string file_;
    Child child_;
};

constexpr double silence = 100; // a tone at half scale has an RMS of about 11600

bool silent(const Monitor::Sound &s) { return s.rms < silence; }
bool sounding(const Monitor::Sound &s) { return s.rms > 20 * silence; }

void press(const std::string &keys)
{
    ASSERT_EQ(run("xdotool key " + keys), 0) << keys;
}

TEST(HotKeysE2E, StopNextPlayAndVolumeFromTheKeysAlone)
{
    TempDir dir;
    // Three long tones an octave apart, so that a change of track shows in the pitch.
    QByteArray list = "[ListFiles]\r\n";
    const int pitches[] = {330, 660, 1320};
    for (int i = 0; i < 3; ++i) {
        const std::string path = dir / ("tone" + std::to_string(i) + ".mp3");
        ASSERT_EQ(run("sox -n -r 44100 -c 2 " + shellQuote(path) + " synth 120 sine "
                      + std::to_string(pitches[i]) + " vol 0.5 2>/dev/null"),
                  0);
        list += QByteArray::number(i) + "=" + QByteArray::fromStdString(path) + "\r\n";
    }
    writeFile(dir / "filelist.ini", list);

    PlayerProcess player(dir.path());
    player.start();
    ASSERT_NE(player.waitForWindow(), 0u) << player.stderrText();
    Monitor monitor(dir / "monitor.raw");
    ASSERT_TRUE(monitor.waitFor(silent)) << "sound before any key";

    // Right with nothing playing acts as Play: a random track starts.
    press("ctrl+alt+Right");
    Monitor::Sound first;
    ASSERT_TRUE(monitor.waitFor(sounding, &first)) << player.stderrText();
    // Right while playing goes on to the next track, another tone.
    press("ctrl+alt+Right");
    Monitor::Sound second;
    EXPECT_TRUE(monitor.waitFor(
        [&](const Monitor::Sound &s) { return sounding(s) && std::abs(s.frequency - first.frequency) > 100; },
        &second))
        << "first at " << first.frequency << " Hz";

    // From here on another program's window has the focus.
    TempDir other;
    Child focus(shellQuote(binaryDir() + "/grab-keys") + " --focus " + shellQuote(other / "ready"));
    ASSERT_TRUE(waitUntil([&] { return !readFile(other / "ready").isEmpty(); }, 30s));
    std::string focused;
    ASSERT_EQ(run("xdotool getwindowfocus", &focused), 0);
    ASSERT_EQ(std::stoul(focused), std::stoul(readFile(other / "ready").toStdString()));

    press("ctrl+alt+Left");
    EXPECT_TRUE(monitor.waitFor(silent)) << "Left did not stop";
    press("ctrl+alt+Right");
    Monitor::Sound full;
    ASSERT_TRUE(monitor.waitFor(sounding, &full)) << "Right did not play again";

    // The bar starts at 100; four steps down leave 80, two up 90. The volume scales the
    // amplitude.
    auto near = [&](double share) {
        return [&full, share](const Monitor::Sound &s) { return std::abs(s.rms / full.rms - share) < 0.025; };
    };
    for (int i = 0; i < 4; ++i)
        press("ctrl+alt+Down");
    Monitor::Sound heard;
    EXPECT_TRUE(monitor.waitFor(near(0.80), &heard)) << heard.rms << " of " << full.rms;
    for (int i = 0; i < 2; ++i)
        press("ctrl+alt+Up");
    EXPECT_TRUE(monitor.waitFor(near(0.90), &heard)) << heard.rms << " of " << full.rms;
    // At the top the up key changes nothing more.
    for (int i = 0; i < 3; ++i)
        press("ctrl+alt+Up");
    EXPECT_TRUE(monitor.waitFor(near(1.0), &heard)) << heard.rms << " of " << full.rms;

    EXPECT_EQ(player.close(), 0);
    EXPECT_EQ(player.stderrText(), "");
}

} // namespace
