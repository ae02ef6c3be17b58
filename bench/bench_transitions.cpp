// The silence between two tracks while the player goes on by itself: the real window and its
// 100 ms timer in this process, on the default output device, five MP3 tones of different
// pitch as the playlist, Play once, and the null sink's monitor recorded while 20 transitions
// happen. Two rounds: tones of 0.5 s each, then of five lengths 23 ms apart, since where a
// track ends in the device's buffer decides much of the gap. Run it under scripts/with-desktop.
//
// A gap is a stretch of at least 10 ms below 1 % of full scale between two tones. Part of it
// is in the files themselves: the encoder's delay at the start and its padding at the end,
// however much of them the decoder leaves in. Each file is decoded once through the library
// and its own leading and trailing silence (same threshold) is taken off the gap heard, which
// leaves the player's share: the tick noticing the end, loading the next file and the output
// buffers between the mixer and the monitor.
#include <QByteArray>
#include <cstring>

#include "FormBench.h"

using namespace testsupport;

namespace {

constexpr int kRate = 44100;
constexpr int kTracks = 5;
constexpr int kTransitions = 20;
constexpr double kThreshold = 0.01;   // of full scale; a tone at half scale stays far above
constexpr int kMinGapFrames = kRate / 100; // a sine's zero crossing is never this long

struct Span {
    size_t begin = 0, end = 0; // frames [begin, end)
    double ms() const { return double(end - begin) * 1000.0 / kRate; }
};

// Leading and trailing frames below the threshold.
void edges(const std::vector<float> &x, size_t *lead, size_t *tail)
{
    size_t first = 0, last = x.size();
    while (first < x.size() && std::fabs(x[first]) < kThreshold)
        ++first;
    while (last > first && std::fabs(x[last - 1]) < kThreshold)
        --last;
    *lead = first;
    *tail = x.size() - last;
}

// Zero-crossing frequency of the middle half of a burst.
double frequency(const std::vector<int16_t> &x, const Span &s)
{
    const size_t from = s.begin + (s.end - s.begin) / 4, to = s.end - (s.end - s.begin) / 4;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i)
        if ((x[i - 1] < 0) != (x[i] < 0))
            ++crossings;
    return crossings / 2.0 / (double(to - from) / kRate);
}

int nearestTone(double hz)
{
    int best = 0;
    for (int i = 1; i < kTracks; ++i)
        if (std::fabs(bench::pitch(i) - hz) < std::fabs(bench::pitch(best) - hz))
            best = i;
    return best;
}

// One round: the tracks as the whole playlist, Play, 20 transitions recorded and measured.
bool measure(bench::Player &player, const TempDir &dir, const std::vector<std::string> &tracks, const char *title)
{
    player.form->cmdClsClick(player.form->cmdCls);
    // What each file holds before and after its tone, as the library decodes it.
    size_t lead[kTracks], tail[kTracks];
    double shortest = 1e9, longest = 0;
    for (int i = 0; i < kTracks; ++i) {
        const std::vector<float> x = bench::decodeLeft(tracks[size_t(i)]);
        shortest = std::min(shortest, x.size() * 1000.0 / kRate);
        longest = std::max(longest, x.size() * 1000.0 / kRate);
        edges(x, &lead[i], &tail[i]);
        player.add(tracks[size_t(i)]);
    }

    const std::string raw = dir / "monitor.raw";
    Child recorder("exec parecord -d null.monitor --raw --format=s16le --rate=44100 --channels=2 "
                   "--latency-msec=20 >" +
                   shellQuote(raw));
    if (!waitUntil([&] { return readFile(raw).size() > kRate; }, std::chrono::seconds(30))) {
        std::fprintf(stderr, "parecord recorded nothing\n");
        return false;
    }

    // In the window's own terms too: when this thread first sees the current stream stopped,
    // and when the next one is there (the tick's wait plus the load).
    using Clock = std::chrono::steady_clock;
    std::vector<double> endToNext;
    HSTREAM seen = CurrentStream;
    int streams = 0;
    Clock::time_point endedAt{};
    bool ended = false;
    Application::Guard([&] { player.form->cmdPlayClick(player.form->cmdPlay); });
    const bool done = bench::runUntil(
        [&] {
            if (CurrentStream != seen) {
                if (ended)
                    endToNext.push_back(std::chrono::duration<double, std::milli>(Clock::now() - endedAt).count());
                seen = CurrentStream;
                ++streams;
                ended = false;
            } else if (!ended && BASS_ChannelIsActive(CurrentStream) == BASS_ACTIVE_STOPPED) {
                ended = true;
                endedAt = Clock::now();
            }
            // One more track than needed starts, so that the last gap counted is whole.
            return streams >= kTransitions + 2;
        },
        60000);
    bench::runUntil([] { return false; }, 200);
    player.form->cmdStopClick(player.form->cmdStop);
    bench::runUntil([] { return false; }, 400);
    recorder.terminate();
    recorder.wait(std::chrono::seconds(10));
    if (!done) {
        std::fprintf(stderr, "only %d tracks started in 60 s; boxes: %zu\n", streams, player.boxes.size());
        return false;
    }
    const QByteArray bytes = readFile(raw);
    std::vector<int16_t> left(size_t(bytes.size()) / 4);
    for (size_t i = 0; i < left.size(); ++i)
        std::memcpy(&left[i], bytes.constData() + i * 4, sizeof(int16_t));
    const int16_t limit = int16_t(kThreshold * 32768);
    std::vector<Span> bursts;
    size_t i = 0;
    while (i < left.size()) {
        while (i < left.size() && std::abs(left[i]) < limit)
            ++i;
        if (i == left.size())
            break;
        Span b{i, i};
        size_t quiet = 0;
        for (; i < left.size(); ++i) {
            if (std::abs(left[i]) < limit) {
                if (++quiet >= size_t(kMinGapFrames))
                    break;
            } else {
                quiet = 0;
                b.end = i + 1;
            }
        }
        bursts.push_back(b);
    }

    double meanLead = 0, meanTail = 0;
    for (int t = 0; t < kTracks; ++t) {
        meanLead += lead[t] * 1000.0 / kRate / kTracks;
        meanTail += tail[t] * 1000.0 / kRate / kTracks;
    }
    std::printf("%s\n", title);
    std::printf("  files as decoded: %.1f to %.1f ms long, %.1f ms silent before the tone, %.1f ms after (means)\n",
                shortest, longest, meanLead, meanTail);
    if (bursts.size() < size_t(kTransitions + 1)) {
        std::printf("  only %zu tones heard in the recording (%d tracks started)\n", bursts.size(), streams);
        return false;
    }
    std::vector<double> heard, ours, tones;
    for (int k = 0; k < kTransitions; ++k) {
        const Span gap{bursts[size_t(k)].end, bursts[size_t(k) + 1].begin};
        const int before = nearestTone(frequency(left, bursts[size_t(k)]));
        const int after = nearestTone(frequency(left, bursts[size_t(k) + 1]));
        const double inFiles = double(tail[before] + lead[after]) * 1000.0 / kRate;
        heard.push_back(gap.ms());
        ours.push_back(gap.ms() - inFiles);
        tones.push_back(bursts[size_t(k)].ms());
    }
    std::printf("  gaps heard (ms):");
    for (double g : heard)
        std::printf(" %.0f", g);
    std::printf("\n");
    std::printf("  tone lengths heard: median %.1f ms, min %.1f, max %.1f\n", bench::median(tones),
                *std::min_element(tones.begin(), tones.end()), *std::max_element(tones.begin(), tones.end()));
    std::printf("  silence heard between tones: median %.1f ms, max %.1f ms   (goal: median <= 120 ms)\n",
                bench::median(heard), *std::max_element(heard.begin(), heard.end()));
    std::printf("    of it the player's (less the files' own silence): median %.1f ms, max %.1f ms\n",
                bench::median(ours), *std::max_element(ours.begin(), ours.end()));
    if (!endToNext.empty())
        std::printf("  in the window: stream seen stopped -> next stream: median %.1f ms, max %.1f ms\n",
                    bench::median(endToNext), *std::max_element(endToNext.begin(), endToNext.end()));
    std::printf("  boxes shown: %zu\n", player.boxes.size());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TempDir dir;
    // Equal tracks end at the same place in the device's 4096-frame buffer every time; tracks
    // of lengths 23 ms apart end at different places, as real tracks do.
    const std::vector<std::string> equal = bench::makeTones(dir, kTracks, 0.5);
    const std::vector<std::string> varied = bench::makeTones(dir, kTracks, 0.5, 0.023, "varied");
    if (equal.empty() || varied.empty()) {
        std::fprintf(stderr, "sox or lame failed\n");
        return 1;
    }
    bench::Player player(BASS_DEVICE_DEFAULT);
    if (!player.deviceOk) {
        std::fprintf(stderr, "no output device (run under scripts/with-desktop)\n");
        return 1;
    }
    std::printf("bench_transitions: %d MP3 tones (128 kbit/s), default device, %d transitions a round\n", kTracks,
                kTransitions);
    const bool a = measure(player, dir, equal, "tones of 0.5 s each:");
    const bool b = measure(player, dir, varied, "tones of 0.500, 0.523, 0.546, 0.569 and 0.592 s:");
    return a && b ? 0 : 1;
}
