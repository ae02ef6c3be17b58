// A long run of the player going on by itself: the real window and its 100 ms timer in this
// process, ten 0.2 s MP3 tones in the playlist, Play once, then 500 auto-advances. Counts the
// tracks started (each start is a new stream handle), checks each one started cleanly, and
// compares the process's peak and resident memory at the end with the figures after the
// first 50. Run it under scripts/with-desktop.
//   bench_soak [ADVANCES [DEVICE]]   (defaults 500 and 0, the no-sound device, which keeps
//                                     time like a sound card; -1 is the default output)
// Built with -fsanitize=address, LeakSanitizer reports at exit what was never freed.
#include "FormBench.h"

using namespace testsupport;

int main(int argc, char **argv)
{
    const int advances = argc > 1 ? std::atoi(argv[1]) : 500;
    const int device = argc > 2 ? std::atoi(argv[2]) : BASS_DEVICE_NOSOUND;
    const int warmup = 50;
    QApplication app(argc, argv);
    TempDir dir;
    const std::vector<std::string> tracks = bench::makeTones(dir, 10, 0.2);
    if (tracks.empty()) {
        std::fprintf(stderr, "sox or lame failed\n");
        return 1;
    }
    long hwmWarm = 0, rssWarm = 0, hwmLast = 0, rssLast = 0;
    int starts = 0, failures = 0;
    bool completed = false;
    double seconds = 0, longestMs = 0;
    int longestAt = 0, slow = 0; // the advance that took longest; advances over 1 s
    size_t boxes = 0;
    {
        bench::Player player(device);
        if (!player.deviceOk) {
            std::fprintf(stderr, "the output device did not open\n");
            return 1;
        }
        for (const std::string &t : tracks)
            player.add(t);

        using Clock = std::chrono::steady_clock;
        const Clock::time_point t0 = Clock::now();
        Clock::time_point last = t0;
        HSTREAM seen = 0;
        auto poll = [&] {
            if (CurrentStream != seen) {
                const Clock::time_point now = Clock::now();
                if (starts > 0) {
                    const double ms = std::chrono::duration<double, std::milli>(now - last).count();
                    if (ms > longestMs) {
                        longestMs = ms;
                        longestAt = starts;
                    }
                    slow += ms > 1000;
                }
                last = now;
                seen = CurrentStream;
                ++starts;
                if (CurrentStream < 45 || player.form->Label1->Caption().startsWith(QStringLiteral("Fail")))
                    ++failures;
                if (starts == warmup + 1) { // the first 50 advances are behind
                    hwmWarm = bench::procStatusKb("VmHWM");
                    rssWarm = bench::procStatusKb("VmRSS");
                }
            }
            // A stall (continuous play ended, a box) shows as no new track for long.
            if (Clock::now() - last > std::chrono::seconds(10))
                return true;
            return starts >= advances + 1;
        };
        Application::Guard([&] { player.form->cmdPlayClick(player.form->cmdPlay); });
        bench::runUntil(poll, (advances + 10) * 2000);
        completed = starts >= advances + 1;
        hwmLast = bench::procStatusKb("VmHWM");
        rssLast = bench::procStatusKb("VmRSS");
        seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        player.form->cmdStopClick(player.form->cmdStop);
        boxes = player.boxes.size();
    }
    const long hwmEnd = bench::procStatusKb("VmHWM"), rssEnd = bench::procStatusKb("VmRSS");

    std::printf("bench_soak: 10 tones of 0.2 s, device %d, %d auto-advances asked\n", device, advances);
    std::printf("advances: %d of %d%s, failed starts %d, boxes %zu, in %.1f s\n", starts - 1, advances,
                completed ? "" : " (STALLED)", failures, boxes, seconds);
    std::printf("longest advance %.0f ms (advance %d), advances over 1 s: %d\n", longestMs, longestAt, slow);
    std::printf("after %d advances: VmHWM %.2f MB, VmRSS %.2f MB\n", warmup, hwmWarm / 1024.0, rssWarm / 1024.0);
    std::printf("after the last:    VmHWM %.2f MB, VmRSS %.2f MB\n", hwmLast / 1024.0, rssLast / 1024.0);
    std::printf("window freed:      VmHWM %.2f MB, VmRSS %.2f MB\n", hwmEnd / 1024.0, rssEnd / 1024.0);
    std::printf("growth after the first %d: peak %+.2f MB, resident %+.2f MB   (goal: peak within 2 MB)\n", warmup,
                (hwmLast - hwmWarm) / 1024.0, (rssLast - rssWarm) / 1024.0);
    return completed && failures == 0 ? 0 : 1;
}
