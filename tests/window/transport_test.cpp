// The track player, the shuffle bag, auto-advance and the transport, on the real window and
// the real audio library (its no-sound device, which keeps time like a sound card).
#include <QEventLoop>
#include <QTimer>
#include <cmath>
#include <filesystem>
#include <set>
#include <sys/stat.h>

#include "FormFixture.h"
#include "platform/HotKeys.h"
#include "platform/Messages.h"
#include "platform/SysUtils.h"

namespace {

using namespace testsupport;
using namespace std::chrono_literals;

class TransportTest : public FormTest {
protected:
    static void SetUpTestSuite()
    {
        tracks = new TempDir();
        // A long track stays busy for the whole test; short ones end within a few ticks.
        ASSERT_EQ(run("cd " + shellQuote(tracks->path()) +
                      " && sox -q -n -r 44100 -c 2 long.wav synth 30 sine 440 gain -6"
                      " && sox -q -n -r 44100 -c 2 short.wav synth 0.3 sine 660 gain -6"
                      " && lame --quiet -b 128 long.wav long.mp3 && lame --quiet -b 128 short.wav short.mp3"
                      " && rm long.wav short.wav"),
                  0);
        writeFile(*tracks / "junk.mp3", "this is not audio at all, just text that is long enough");
        writeFile(*tracks / "empty.mp3", "");
    }
    static void TearDownTestSuite()
    {
        delete tracks;
        tracks = nullptr;
    }
    void SetUp() override
    {
        FormTest::SetUp();
        ASSERT_TRUE(BASS_Init(BASS_DEVICE_NOSOUND, 44100, 0, nullptr, nullptr));
    }
    static QString track(const char *name) { return QString::fromStdString(*tracks / name); }
    void add(const QStringList &entries)
    {
        for (const QString &e : entries)
            form->ListBox1->AddItem(e, form.get());
    }
    DWORD state() const { return BASS_ChannelIsActive(CurrentStream); }
    void tick() { Application::Guard([&] { form->Timer1Timer(form->Timer1); }); }
    // Runs the event loop (and so the real timer) until `condition` holds.
    bool runUntil(const std::function<bool()> &condition, int ms = 5000)
    {
        return waitUntil(
            [&] {
                processEvents(10);
                return condition();
            },
            std::chrono::milliseconds(ms), 1ms);
    }

    static TempDir *tracks;
};
TempDir *TransportTest::tracks = nullptr;

TEST_F(TransportTest, PlayFileStatesFromStartToSuccessFailureAndOpenError)
{
    // Program start.
    EXPECT_EQ(CurrentStream, 0u);
    EXPECT_EQ(form->Label1->Caption(), "Label1");

    // Success, by a name with blanks around it: opened trimmed, shown untrimmed.
    const QString padded = "  " + track("long.mp3") + " \t";
    form->PlayFile(padded);
    EXPECT_GE(CurrentStream, 45u);
    EXPECT_EQ(state(), DWORD(BASS_ACTIVE_PLAYING));
    EXPECT_TRUE(Playing);
    EXPECT_EQ(form->Label1->Caption(), padded);
    const HSTREAM first = CurrentStream;

    // The same file again: it was closed after the first load.
    form->PlayFile(track("long.mp3"));
    EXPECT_GT(CurrentStream, first);
    EXPECT_EQ(BASS_ChannelIsActive(first), DWORD(BASS_ACTIVE_STOPPED)); // the previous one is gone

    // No stream: "Fail : " and the untrimmed path; Playing keeps its value.
    for (const char *name : {"junk.mp3", "empty.mp3"}) {
        Playing = false;
        const QString path = track(name) + " ";
        form->PlayFile(path);
        EXPECT_EQ(CurrentStream, 0u) << name;
        EXPECT_EQ(form->Label1->Caption(), "Fail : " + path);
        EXPECT_FALSE(Playing);
    }
    // And again after the failure: the file was closed then too.
    form->PlayFile(track("junk.mp3"));
    EXPECT_EQ(form->Label1->Caption(), "Fail : " + track("junk.mp3"));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(TransportTest, NamesThatCannotBeOpenedRaiseTheFileOpenErrorAtOnce)
{
    const std::string fifo = *tracks / "fifo.mp3";
    mkfifo(fifo.c_str(), 0600);
    const std::string big = *tracks / "big.mp3"; // sparse: no disk used
    writeFile(big, "");
    std::filesystem::resize_file(big, std::uintmax_t(1) << 31);
    struct Case {
        QString path;
        QString reason;
    } cases[] = {
        {track("missing.mp3"), "No such file or directory"},
        {QString::fromStdString(tracks->path()), "Is a directory"},
        {QString::fromStdString(fifo), "Invalid argument"}, // never blocks on the FIFO
        {"   ", "No such file or directory"},
        {QString::fromStdString(big), "Files of 2 GiB or more cannot be played"},
    };
    form->PlayFile(track("long.mp3"));
    for (const Case &c : cases) {
        boxes.clear();
        form->Label1->SetCaption("x");
        Application::Guard([&] { form->PlayFile(c.path); });
        ASSERT_EQ(boxes.size(), 1u) << c.path.toStdString();
        EXPECT_EQ(boxes[0].text.toStdString(),
                  ("Cannot open file \"" + ExpandFileName(Trim(c.path)) + "\". " + c.reason + ".").toStdString());
        EXPECT_EQ(form->Label1->Caption(), c.path); // the label shows what was asked for
        EXPECT_EQ(state(), DWORD(BASS_ACTIVE_STOPPED)); // the previous track was freed first
    }
    std::filesystem::remove(fifo);
    std::filesystem::remove(big);
}

TEST_F(TransportTest, PlayWithoutSelectionDrawsEachEntryOncePerPass)
{
    const int n = 6;
    for (int i = 0; i < n; ++i)
        add({track("long.mp3") + QString(i + 1, u' ')}); // distinct entries, the same file
    form->cmdPlayClick(form->cmdPlay);
    EXPECT_EQ(bag().size(), n - 1);
    std::set<QString> played = {form->Label1->Caption()};
    for (int i = 1; i < n; ++i) {
        form->cmdNextClick(form->cmdNext); // stops the channel; the tick draws the next
        EXPECT_EQ(state(), DWORD(BASS_ACTIVE_STOPPED));
        tick();
        played.insert(form->Label1->Caption());
        EXPECT_EQ(bag().size(), n - 1 - i);
    }
    EXPECT_EQ(played.size(), size_t(n)); // no repeat within the pass
    form->cmdNextClick(form->cmdNext);
    tick(); // the empty bag is refilled from the playlist
    EXPECT_EQ(bag().size(), n - 1);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(TransportTest, StateTableOfTheTransport)
{
    add({track("long.mp3"), track("short.mp3"), track("long.mp3") + " "});

    // idle, Play with a selection: the bag is refilled whole and keeps the selected entry.
    form->ListBox1->SetItemIndex(1);
    form->cmdPlayClick(form->cmdPlay);
    EXPECT_TRUE(Playing);
    EXPECT_EQ(form->Label1->Caption(), track("short.mp3"));
    EXPECT_EQ(bag().size(), 3);

    // armed, Play with a selection: the bag is left alone.
    form->lstRnd->Items().Delete(0);
    form->ListBox1->SetItemIndex(0);
    form->cmdPlayClick(form->cmdPlay);
    EXPECT_EQ(form->Label1->Caption(), track("long.mp3"));
    EXPECT_EQ(bag().size(), 2);

    // armed, double-click with no selection: a draw from the bag, no refill.
    form->ListBox1->SetItemIndex(-1);
    form->ListBox1DblClick(form->ListBox1);
    EXPECT_EQ(bag().size(), 1);

    // armed, tick while busy: nothing.
    const QString playing = form->Label1->Caption();
    tick();
    EXPECT_EQ(form->Label1->Caption(), playing);

    // armed, Stop: paused, idle; ticks do nothing; Ctrl+Alt+Right would now act as Play.
    form->cmdStopClick(form->cmdStop);
    EXPECT_FALSE(Playing);
    EXPECT_EQ(state(), DWORD(BASS_ACTIVE_PAUSED));
    tick();
    EXPECT_EQ(state(), DWORD(BASS_ACTIVE_PAUSED));

    // idle, Next: the stream stops and nothing starts.
    form->cmdNextClick(form->cmdNext);
    EXPECT_EQ(state(), DWORD(BASS_ACTIVE_STOPPED));
    tick();
    EXPECT_EQ(state(), DWORD(BASS_ACTIVE_STOPPED));
    EXPECT_FALSE(Playing);

    // idle -> armed by Play; clear: silence, empty lists, idle, the label kept.
    form->cmdPlayClick(form->cmdPlay);
    ASSERT_TRUE(Playing);
    const QString last = form->Label1->Caption();
    form->cmdClsClick(form->cmdCls);
    EXPECT_FALSE(Playing);
    EXPECT_TRUE(playlist().isEmpty());
    EXPECT_TRUE(bag().isEmpty());
    EXPECT_EQ(state(), DWORD(BASS_ACTIVE_STOPPED));
    EXPECT_EQ(form->Label1->Caption(), last);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(TransportTest, TickEndsContinuousPlayAfterAFailureOrWithNothingToDraw)
{
    // "Fail : " while armed: the following tick switches continuous play off.
    add({track("junk.mp3")});
    form->PlayFile(track("long.mp3"));
    form->cmdNextClick(form->cmdNext);
    tick();
    EXPECT_EQ(form->Label1->Caption(), "Fail : " + track("junk.mp3"));
    EXPECT_TRUE(Playing);
    tick();
    EXPECT_FALSE(Playing);

    // Armed, the track over, the playlist and the bag empty: idle, quietly.
    form->cmdClsClick(form->cmdCls);
    form->PlayFile(track("short.mp3"));
    ASSERT_TRUE(runUntil([&] { return !Playing; }));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(TransportTest, PlayWithNothingToDrawReportsIndexZeroAndChangesNothing)
{
    form->Label1->SetCaption("unchanged");
    for (int press = 0; press < 2; ++press)
        Application::Guard([&] { form->cmdPlayClick(form->cmdPlay); });
    EXPECT_EQ(boxTexts(), std::vector<QString>({"List index out of bounds (0)", "List index out of bounds (0)"}));
    EXPECT_EQ(form->Label1->Caption(), "unchanged");
    EXPECT_FALSE(Playing);
}

TEST_F(TransportTest, ShortTracksFollowEachOtherWithNoAction)
{
    add({track("short.mp3"), track("short.mp3") + " ", track("short.mp3") + "  "});
    form->cmdPlayClick(form->cmdPlay);
    // The real timer draws the next track whenever one ends, until the bag has run through.
    ASSERT_TRUE(runUntil([&] { return bag().isEmpty(); }));
    EXPECT_TRUE(Playing);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(TransportTest, VanishedFilesGiveOneErrorNotOnePerTick)
{
    add({track("gone-1.mp3"), track("gone-2.mp3"), track("gone-3.mp3")});
    form->PlayFile(track("short.mp3"));
    ASSERT_TRUE(runUntil([&] { return !boxes.empty() && !Playing; }));
    processEvents(500); // a few more ticks
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(Playing);
}

TEST_F(TransportTest, NoTickStartsATrackWhileABoxIsOpen)
{
    add({track("long.mp3")});
    form->PlayFile(track("short.mp3"));
    form->cmdNextClick(form->cmdNext); // the next tick would draw
    bool drewDuringBox = false;
    Application::SetBoxSink([&](const Application::Box &box) {
        boxes.push_back(box);
        // Like a real box: a nested event loop in which the timer keeps ticking.
        QEventLoop loop;
        QTimer::singleShot(600, &loop, &QEventLoop::quit);
        loop.exec();
        drewDuringBox = form->Label1->Caption() != track("short.mp3");
    });
    RaiseEvent(form->lstFind->OnDblClick, form->lstFind); // no result selected: an error box
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(drewDuringBox);
    ASSERT_TRUE(runUntil([&] { return form->Label1->Caption() == track("long.mp3"); }));
}

TEST_F(TransportTest, VolumeHotKeysMoveInWholeStepsOfFiveInsideTheRange)
{
    struct Case {
        int from;
        WPARAM id;
        int to;
    } cases[] = {{100, 103, 100}, {95, 103, 100}, {97, 103, 97}, {5, 104, 0}, {3, 104, 3}, {50, 104, 45}, {50, 999, 50}};
    for (const Case &c : cases) {
        form->barVolume->SetPosition(c.from);
        TMessage msg{WM_HOTKEY, c.id, 0, 0};
        form->WMHotKey(msg);
        EXPECT_EQ(form->barVolume->Position(), c.to) << c.from << " " << c.id;
    }
    EXPECT_FALSE(Playing);
}

TEST_F(TransportTest, NextHotKeyPlaysWhenIdleAndSkipsWhenArmed)
{
    add({track("long.mp3"), track("long.mp3") + " "});
    TMessage next{WM_HOTKEY, 102, 0, 0};
    form->WMHotKey(next); // idle: acts as Play
    EXPECT_TRUE(Playing);
    EXPECT_EQ(bag().size(), 1);
    form->WMHotKey(next); // armed: acts as Next
    EXPECT_EQ(state(), DWORD(BASS_ACTIVE_STOPPED));
    TMessage stop{WM_HOTKEY, 101, 0, 0};
    form->WMHotKey(stop);
    EXPECT_FALSE(Playing);
}

TEST_F(TransportTest, SearchResultsPlayTheirOwnEntryEvenAfterTheListIsCleared)
{
    add({track("long.mp3"), track("short.mp3")});
    form->txtFind->SetText("short");
    form->ListBox1->SetItemIndex(0);
    form->cmdPlayClick(form->cmdPlay); // armed, with a bag
    const QStringList bagBefore = bag();
    form->lstFind->SetItemIndex(0);
    form->lstFindDblClick(form->lstFind);
    EXPECT_EQ(form->Label1->Caption(), track("short.mp3"));
    EXPECT_EQ(bag(), bagBefore);
    EXPECT_EQ(form->ListBox1->ItemIndex(), 0);

    form->cmdClsClick(form->cmdCls);
    form->lstFind->SetItemIndex(0);
    form->lstFindDblClick(form->lstFind);
    EXPECT_EQ(state(), DWORD(BASS_ACTIVE_PLAYING));
    EXPECT_TRUE(boxes.empty());
}

TEST(ShuffleDraw, IndexesAreUniform)
{
    // Chi-square over 7 bins, 70,000 draws with the seeds 0, 1, 2, ...: the critical value
    // for 6 degrees of freedom at a significance of 0.001 is 22.46.
    const int bins = 7, draws = 70000;
    std::vector<int> counts(bins);
    for (int s = 0; s < draws; ++s) {
        const int i = DrawIndex(uint32_t(s), bins);
        ASSERT_GE(i, 0);
        ASSERT_LT(i, bins);
        ++counts[size_t(i)];
    }
    double chi2 = 0;
    const double expected = double(draws) / bins;
    for (int c : counts)
        chi2 += (c - expected) * (c - expected) / expected;
    EXPECT_LT(chi2, 22.46);
    EXPECT_EQ(DrawIndex(123, 0), 0);
    EXPECT_EQ(DrawIndex(123, 1), 0);
}

} // namespace
