// What the benchmarks that drive the real window in-process share: short tone tracks, the
// window set up as the program's start-up leaves it, the event loop run until a condition,
// and the process's memory figures. Header only: each bench_*.cpp is its own program.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Bass.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "platform/Application.h"

namespace bench {

// `count` MP3 tones at half scale, named PREFIX0.mp3 ... in `dir`, tone i lasting
// `seconds` + i * `step` and each a different pitch (`pitch(i)` Hz), so that the track heard
// can be told from the recording.
inline double pitch(int i) { return 330.0 + 110.0 * i; }

inline std::vector<std::string> makeTones(const testsupport::TempDir &dir, int count, double seconds,
                                          double step = 0, const std::string &prefix = "tone")
{
    const int kbps = 128;
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        const std::string name = prefix + std::to_string(i);
        const std::string cmd = "cd " + testsupport::shellQuote(dir.path()) + " && sox -q -n -r 44100 -b 16 -c 2 " +
                                name + ".wav synth " + std::to_string(seconds + i * step) + " sine " +
                                std::to_string(pitch(i)) + " gain -6 && lame --quiet -b " + std::to_string(kbps) +
                                " " + name + ".wav " + name + ".mp3 && rm " + name + ".wav";
        if (testsupport::run(cmd) != 0)
            return {};
        paths.push_back(dir / (name + ".mp3"));
    }
    return paths;
}

// A file as the library decodes it (left channel, at the output rate). Needs BASS_Init.
inline std::vector<float> decodeLeft(const std::string &path)
{
    const QByteArray bytes = testsupport::readFile(path);
    const HSTREAM h = BASS_StreamCreateFile(TRUE, bytes.constData(), 0, QWORD(bytes.size()), BASS_STREAM_DECODE);
    std::vector<float> left;
    if (!h)
        return left;
    std::vector<float> buffer(2 * 4096);
    for (;;) {
        const DWORD got = BASS_ChannelGetData(h, buffer.data(), DWORD(buffer.size() * sizeof(float)) | BASS_DATA_FLOAT);
        if (got == DWORD(-1))
            break;
        for (size_t i = 0; i < got / sizeof(float); i += 2)
            left.push_back(buffer[i]);
    }
    BASS_StreamFree(h);
    return left;
}

// A main window with the state the program's start-up leaves (Hangul tables, title, no
// playlist, continuous play off) on the output device `device`; boxes are counted, not shown.
// The list file and the hot keys are left out: a benchmark must not touch the build's
// filelist.ini nor hold the desktop's keys.
class Player {
public:
    explicit Player(int device)
    {
        Application::SetTitle(QStringLiteral("Tavik's MP3 Player"));
        Application::SetBoxSink([this](const Application::Box &box) { boxes.push_back(box.text); });
        Unit1Initialization();
        CurrentStream = 0;
        Playing = false;
        form = new TForm1();
        Form1 = form;
        deviceOk = BASS_Init(device, 44100, 0, nullptr, nullptr);
    }
    ~Player()
    {
        delete form; // frees the library and the last track's block
        Form1 = nullptr;
        Application::SetBoxSink({});
        Unit1Finalization();
    }
    Player(const Player &) = delete;
    Player &operator=(const Player &) = delete;

    void add(const std::string &path) { form->ListBox1->AddItem(QString::fromStdString(path), form); }

    TForm1 *form = nullptr;
    bool deviceOk = false;
    std::vector<QString> boxes;
};

// Runs the event loop (the window's real 100 ms timer among it) and calls `poll` about every
// millisecond until it returns true or `ms` pass; returns whether it did.
inline bool runUntil(const std::function<bool()> &poll, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (poll())
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
}

// A "VmHWM"/"VmRSS"-style line of /proc/PID/status ("self" for this process), in kB.
inline long procStatusKb(const std::string &key, const std::string &pid = "self")
{
    std::ifstream in("/proc/" + pid + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + ":", 0) == 0)
            return std::atol(line.c_str() + key.size() + 1);
    return -1;
}

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace bench
