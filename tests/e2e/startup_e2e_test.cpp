// The real program: it shows the stored list, closes on a window manager's request and
// leaves the same list behind.
#include <filesystem>
#include <gtest/gtest.h>

#include "PlayerProcess.h"

using namespace testsupport;

namespace {

// The stored keys 2, 0 and x come back as 0, 1 and 2. Entries keep the order of their lines, not
// of their numbers, and the spaces around a path are gone.
TEST(Startup, ShowsTheStoredListAndStoresItAgainOnClose)
{
    TempDir dir;
    const QByteArray list = "[Other]\r\nkeep=me\r\n[ListFiles]\r\n2=/music/second.mp3\r\n0=/music/첫 곡.mp3\r\n"
                            "x=  /music/padded.mp3  \r\n";
    writeFile(dir / "filelist.ini", list);
    PlayerProcess player(dir.path());
    player.start();
    ASSERT_NE(player.waitForWindow(), 0u) << player.stderrText();
    std::string geometry;
    run("xdotool getwindowgeometry " + std::to_string(player.window()), &geometry);
    EXPECT_NE(geometry.find("641x303"), std::string::npos) << geometry;
    screenshot("startup-with-list");
    EXPECT_EQ(player.close(), 0);

    // Read only after close() has returned, so the program has ended and its save is complete.
    const QByteArray saved = readFile(dir / "filelist.ini");
    EXPECT_TRUE(saved.contains("[Other]\r\nkeep=me\r\n")) << saved.toStdString();
    // Search from the section header on, so that text in [Other] cannot satisfy or spoil the
    // checks on the keys.
    const QByteArray keys = saved.mid(saved.indexOf("[ListFiles]"));
    EXPECT_TRUE(keys.contains("0=/music/second.mp3")) << saved.toStdString();
    EXPECT_TRUE(keys.contains("1=/music/첫 곡.mp3")) << saved.toStdString();
    EXPECT_TRUE(keys.contains("2=/music/padded.mp3")) << saved.toStdString();
    EXPECT_FALSE(keys.contains("x=")) << saved.toStdString();
    EXPECT_EQ(player.stderrText(), "");
}

// With nothing stored and nothing to store, neither the start nor the close may leave a file
// behind.
TEST(Startup, NoListFileAndAnEmptyListCreateNoFile)
{
    TempDir dir;
    PlayerProcess player(dir.path());
    player.start();
    ASSERT_NE(player.waitForWindow(), 0u) << player.stderrText();
    EXPECT_EQ(player.close(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "filelist.ini"));
}

} // namespace
