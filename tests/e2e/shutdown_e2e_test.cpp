// A list file that cannot be written: the error box comes after the window has gone, and
// the program still ends normally.
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "PlayerProcess.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

TEST(Shutdown, AFailedSaveIsShownAfterTheWindowAndTheProgramEndsWithZero)
{
    TempDir dir;
    const QByteArray list = "[ListFiles]\n0=/music/a.mp3\n";
    writeFile(dir / "filelist.ini", list);
    chmod((dir / "filelist.ini").c_str(), 0444);
    PlayerProcess player(dir.path());
    player.start();
    const unsigned long main = player.waitForWindow();
    ASSERT_NE(main, 0u) << player.stderrText();
    ASSERT_TRUE(player.requestClose());

    // The box: the one window left, and the main window is not among the visible ones.
    unsigned long box = 0;
    std::vector<unsigned long> windows;
    ASSERT_TRUE(waitUntil(
        [&] {
            windows = player.visibleWindows();
            box = windows.size() == 1 && windows[0] != main ? windows[0] : 0;
            return box != 0;
        },
        30s))
        << "main " << main << ", visible " << windows.size() << (windows.empty() ? "" : " first ")
        << (windows.empty() ? 0 : windows[0]) << "; " << player.stderrText();
    screenshot("shutdown-save-failed");
    run("xdotool windowfocus --sync " + std::to_string(box) + " key Return");
    EXPECT_EQ(player.close(), 0);
    EXPECT_EQ(readFile(dir / "filelist.ini"), list);
}

} // namespace
