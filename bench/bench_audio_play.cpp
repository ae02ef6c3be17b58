// CPU of playing a 30 s MP3 through the library on the default output, beside
// `mpg123 -o pulse` on the same file, both measured from 5 s to 25 s of play.
// Run under scripts/with-desktop (or any PulseAudio server).
//   bench_audio_play [FILE.mp3]   (without a file: 30 s of noise and a tone at 320 kbit/s)
#include "Bass.h"
#include "TestSupport.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace {

double selfCpu()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// utime + stime of a running process, from /proc.
double processCpu(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::string rest = text.substr(close + 2);
    unsigned long long utime = 0, stime = 0;
    std::sscanf(rest.c_str(), "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime);
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

} // namespace

int main(int argc, char **argv)
{
    using namespace std::chrono_literals;
    testsupport::TempDir dir;
    std::string file = argc > 1 ? argv[1] : dir / "bench.mp3";
    if (argc <= 1 && testsupport::run("cd " + testsupport::shellQuote(dir.path()) +
                                      " && sox -n -r 44100 -b 16 -c 2 src.wav synth 30 pinknoise sine 440 gain -8"
                                      " && lame --quiet -b 320 src.wav bench.mp3") != 0)
        return 1;
    const QByteArray mp3 = testsupport::readFile(file);
    if (!BASS_Init(BASS_DEVICE_DEFAULT, 44100, 0, nullptr, nullptr)) {
        std::fprintf(stderr, "no output device\n");
        return 1;
    }
    const HSTREAM h = BASS_StreamCreateFile(TRUE, mp3.constData(), 0, QWORD(mp3.size()), 0);
    BASS_ChannelPlay(h, FALSE);
    std::this_thread::sleep_for(5s);
    const double a0 = selfCpu();
    std::this_thread::sleep_for(20s);
    const double ours = selfCpu() - a0;
    BASS_Free();

    testsupport::Child player("exec mpg123 -q -o pulse " + testsupport::shellQuote(file));
    std::this_thread::sleep_for(5s);
    const double b0 = processCpu(player.pid());
    std::this_thread::sleep_for(20s);
    const double theirs = processCpu(player.pid()) - b0;
    player.terminate();

    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    std::printf("library playing: %.3f s CPU over 20 s (%.2f%%)\n", ours, ours / 20 * 100);
    std::printf("mpg123 -o pulse: %.3f s CPU over 20 s (%.2f%%)\n", theirs, theirs / 20 * 100);
    std::printf("ratio library/mpg123: %.2f\n", theirs > 0 ? ours / theirs : 0.0);
    std::printf("peak memory of this process: %.1f MB\n", double(self.ru_maxrss) / 1024);
    return 0;
}
