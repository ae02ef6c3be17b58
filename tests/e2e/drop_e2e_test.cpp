// Real drags from another program (a small GTK drag source) onto the real player over XDND,
// driven with the pointer: what a file manager and what a browser offer ends up in the list
// file, in order.
#include <QPoint>
#include <QStringList>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

#include "PlayerProcess.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

void pointer(const char *what, QPoint p = {})
{
    // No --sync while a drag holds the pointer: xdotool's check that the pointer moved can
    // stall there for seconds.
    if (std::string(what) == "move")
        run("xdotool mousemove " + std::to_string(p.x()) + " " + std::to_string(p.y()));
    else
        run(std::string("xdotool ") + what + " 1");
}

// Presses on the drag source at `from`, moves in steps to `to` and lets go there. Returns the
// source's last status line ("end N" or "failed N"), or "" when the drag never ended.
std::string dragAndDrop(const std::string &statusFile, QPoint from, QPoint to)
{
    run("xdotool mousemove --sync " + std::to_string(from.x()) + " " + std::to_string(from.y()));
    pointer("mousedown");
    const int steps = 24;
    for (int i = 1; i <= steps; ++i) {
        pointer("move", from + (to - from) * i / steps);
        std::this_thread::sleep_for(20ms); // paces the motion as a hand would; not for timing
    }
    // A few more positions over the target give its status replies time to reach the source.
    for (int i = 0; i < 6; ++i) {
        pointer("move", to + QPoint(i % 2, 0));
        std::this_thread::sleep_for(50ms);
    }
    pointer("mouseup");
    std::string last;
    waitUntil(
        [&] {
            const QByteArray text = readFile(statusFile);
            const QList<QByteArray> lines = text.trimmed().split('\n');
            last = lines.isEmpty() ? std::string() : lines.last().toStdString();
            return last.rfind("end", 0) == 0 || last.rfind("failed", 0) == 0;
        },
        30s, 50ms);
    return last;
}

// Starts the player in `dir`, drags with a source started with `sourceArgs`, closes the
// player and returns its list file.
QByteArray dropOntoPlayer(const TempDir &dir, const std::string &sourceArgs)
{
    PlayerProcess player(dir.path());
    player.start();
    // Start-up boxes (no sound device, say) are no concern here: each is closed as it shows.
    unsigned long window = 0;
    waitUntil(
        [&] {
            for (unsigned long id : player.visibleWindows()) {
                const QSize size = windowSize(id);
                if (size == QSize(641, 303))
                    window = id;
                else if (!size.isEmpty()) // a window still being mapped tells no size yet
                    run(binaryDir() + "/close-window " + std::to_string(id));
            }
            return window != 0;
        },
        30s, 100ms);
    if (window)
        window = player.waitForWindow();
    EXPECT_NE(window, 0u) << player.stderrText();
    if (!window)
        return {};
    const QPoint origin = windowGeometry(window).topLeft();

    const std::string status = dir / "drag-status";
    const QPoint sourceAt(800, 600);
    Child source("exec /usr/bin/python3 " + shellQuote(sourceDir() + "/tests/e2e/drag-source.py") + " " +
                 shellQuote(status) + " " + std::to_string(sourceAt.x()) + " " + std::to_string(sourceAt.y()) + " " +
                 sourceArgs + " 2>" + shellQuote(dir / "source-stderr.txt"));
    const bool ready = waitUntil([&] { return readFile(status).startsWith("ready"); }, 30s, 50ms);
    EXPECT_TRUE(ready) << readFile(dir / "source-stderr.txt").toStdString();
    if (!ready)
        return {};

    // Onto the playlist, the topmost control.
    const std::string result = dragAndDrop(status, sourceAt + QPoint(60, 40), origin + QPoint(300, 50));
    EXPECT_EQ(result, "end 2") << "the player answers a copy (GDK_ACTION_COPY = 2); source said: "
                               << readFile(status).toStdString()
                               << readFile(dir / "source-stderr.txt").toStdString();
    const int code = player.close();
    EXPECT_EQ(code, 0) << "windows still shown: " << player.visibleWindows().size() << ", picture "
                       << (code == 0 ? std::string() : screenshot("drop-close-failed"));
    source.wait(10s);
    EXPECT_EQ(player.stderrText(), "");
    return readFile(player.listFile()).replace("\r\n", "\n");
}

QByteArray listSection(const QStringList &entries)
{
    QByteArray out = "[ListFiles]\n";
    for (int i = 0; i < entries.size(); ++i)
        out += QByteArray::number(i) + "=" + entries[i].toUtf8() + "\n";
    return out;
}

} // namespace

TEST(DropE2E, FileManagerDragOfAFolderAndAFileFillsTheList)
{
    TempDir dir;
    TempDir tree;
    const std::string music = tree / "음악 모음";
    for (const char *f : {"b.MP3", "a.mp3", "c.txt", "sub/d.mp3", "sub/e.wav"}) {
        std::filesystem::create_directories(std::filesystem::path(music + "/" + f).parent_path());
        writeFile(music + "/" + f, "x");
    }
    writeFile(tree / "single #1.wav", "x");

    const QByteArray list =
        dropOntoPlayer(dir, "files " + shellQuote(music) + " " + shellQuote(tree / "single #1.wav"));
    const QString m = QString::fromStdString(music);
    EXPECT_TRUE(list.contains(listSection({m + "/a.mp3", m + "/b.MP3", m + "/sub/d.mp3",
                                           QString::fromStdString(tree / "single #1.wav")})))
        << list.toStdString();
}

TEST(DropE2E, BrowserDragOfALinkAddsItsUrl)
{
    TempDir dir;
    const QByteArray list =
        dropOntoPlayer(dir, "link " + shellQuote("https://example.com/노래 1.mp3?x=1") + " " + shellQuote("노래 제목"));
    EXPECT_TRUE(list.contains(listSection({QStringLiteral("https://example.com/노래 1.mp3?x=1")})))
        << list.toStdString();
}
