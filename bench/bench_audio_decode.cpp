// Decode-only throughput of the audio library beside mpg123's own test mode (-t: decode,
// no output) on the same MP3: both as CPU seconds, and their ratio.
//   bench_audio_decode [FILE.mp3]   (without a file: 30 s of music-like noise at 320 kbit/s)
#include "Bass.h"
#include "TestSupport.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

// Decodes one MP3 from memory five times through the library, has mpg123 decode the same file five
// times, and prints the mean CPU time of each and their ratio. Each side is the difference between
// two readings of this function, which adds user and system time: RUSAGE_SELF for the library,
// RUSAGE_CHILDREN for mpg123. The kernel counts a child there only once it has ended and been
// waited for.
double cpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    testsupport::TempDir dir;
    std::string file = argc > 1 ? argv[1] : dir / "bench.mp3";
    if (argc <= 1) {
        const std::string make = "cd " + testsupport::shellQuote(dir.path()) +
                                 " && sox -n -r 44100 -b 16 -c 2 src.wav synth 30 pinknoise sine 440 gain -8"
                                 " && lame --quiet -b 320 src.wav bench.mp3";
        if (testsupport::run(make) != 0) {
            std::fprintf(stderr, "could not make the test file\n");
            return 1;
        }
    }
    const QByteArray mp3 = testsupport::readFile(file);
    if (mp3.isEmpty() || !BASS_Init(BASS_DEVICE_NOSOUND, 44100, 0, nullptr, nullptr)) {
        std::fprintf(stderr, "cannot read %s or initialise\n", file.c_str());
        return 1;
    }

    constexpr int kRounds = 5;
    std::vector<float> buffer(2 * 16384);
    double frames = 0;
    const double cpu0 = cpuSeconds(RUSAGE_SELF);
    const auto wall0 = std::chrono::steady_clock::now();
    for (int r = 0; r < kRounds; ++r) {
        // Opening and freeing the stream are timed, reading the file is not. The stream works on
        // the memory of mp3, which must stay unchanged until BASS_StreamFree.
        const HSTREAM h = BASS_StreamCreateFile(TRUE, mp3.constData(), 0, QWORD(mp3.size()), BASS_STREAM_DECODE);
        DWORD got;
        // Only DWORD(-1) ends the loop; the library returns it at the end of the data as well as
        // on an error.
        while ((got = BASS_ChannelGetData(h, buffer.data(), DWORD(buffer.size() * 4))) != DWORD(-1))
            frames += got / 8.0;
        BASS_StreamFree(h);
    }
    const double ours = (cpuSeconds(RUSAGE_SELF) - cpu0) / kRounds;
    const double oursWall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count() / kRounds;
    BASS_Free();

    // When the test file was made above, sox and lame were children too; this baseline takes their
    // time off.
    const double child0 = cpuSeconds(RUSAGE_CHILDREN);
    for (int r = 0; r < kRounds; ++r)
        testsupport::run("mpg123 -q -t " + testsupport::shellQuote(file));
    const double theirs = (cpuSeconds(RUSAGE_CHILDREN) - child0) / kRounds;

    rusage self{};
    // Linux gives ru_maxrss in kB, hence the division by 1024 below.
    getrusage(RUSAGE_SELF, &self);
    const double seconds = frames / kRounds / 44100;
    std::printf("file: %s (%.1f s of sound)\n", file.c_str(), seconds);
    std::printf("library decode: %.3f s CPU (%.3f s wall), %.0fx real time\n", ours, oursWall, seconds / ours);
    std::printf("mpg123 -t:      %.3f s CPU, %.0fx real time\n", theirs, seconds / theirs);
    std::printf("ratio library/mpg123: %.2f\n", ours / theirs);
    std::printf("peak memory of this process: %.1f MB\n", double(self.ru_maxrss) / 1024);
    return 0;
}
