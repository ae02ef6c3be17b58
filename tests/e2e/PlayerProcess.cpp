/*
 * Drives one copied player program through shell commands and X tools. The constructor copies the
 * binary, start launches it, waitForWindow finds the main window and stores its id in window_, and
 * requestClose and close act on that id. start must come before the waiting and closing calls,
 * since they use child_ without checking it.
 */
#include "PlayerProcess.h"

#include <chrono>
#include <filesystem>
#include <cstring>
#include <algorithm>
#include <sstream>

using namespace testsupport;
using namespace std::chrono_literals;

PlayerProcess::PlayerProcess(const std::string &folder) : folder_(folder), exe_(folder + "/tavik-mp3-player")
{
    std::filesystem::copy_file(binaryDir() + "/tavik-mp3-player", exe_,
                               std::filesystem::copy_options::overwrite_existing);
}

PlayerProcess::~PlayerProcess() = default;

void PlayerProcess::start(const std::string &prefix)
{
    // exec puts the player in the shell's place, so the child's pid is the one that visibleWindows
    // searches by. prefix goes in unquoted, and each start empties stderr.txt.
    child_ = std::make_unique<Child>(prefix + " exec " + shellQuote(exe_) + " 2>" + shellQuote(folder_ + "/stderr.txt"));
}

std::vector<unsigned long> PlayerProcess::visibleWindows() const
{
    std::string out;
    run("xdotool search --onlyvisible --pid " + std::to_string(pid()) + " --name \"^Tavik's MP3 Player$\" 2>/dev/null",
        &out);
    std::vector<unsigned long> ids;
    std::istringstream lines(out);
    for (unsigned long id; lines >> id;)
        ids.push_back(id);
    return ids;
}

QRect windowGeometry(unsigned long id)
{
    std::string out;
    run("xdotool getwindowgeometry --shell " + std::to_string(id) + " 2>/dev/null", &out);
    int x = 0, y = 0, w = 0, h = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // Gives the number after a matching prefix, else -1: "WIDTH=641" with "WIDTH=" gives 641.
        // Without any output the rectangle stays 0 by 0, which dropOntoPlayer takes for a window
        // still being mapped.
        const auto value = [&](const char *name) {
            const size_t n = std::strlen(name);
            return line.compare(0, n, name) == 0 ? std::atoi(line.c_str() + n) : -1;
        };
        if (int v = value("X="); v >= 0)
            x = v;
        if (int v = value("Y="); v >= 0)
            y = v;
        if (int v = value("WIDTH="); v >= 0)
            w = v;
        if (int v = value("HEIGHT="); v >= 0)
            h = v;
    }
    return QRect(x, y, w, h);
}

QSize windowSize(unsigned long id) { return windowGeometry(id).size(); }

unsigned long PlayerProcess::waitForWindow(int seconds)
{
    // The boxes bear the same title; the main window is the one with its client size.
    waitUntil(
        [&] {
            for (unsigned long id : visibleWindows()) {
                if (windowSize(id) == QSize(641, 303)) {
                    window_ = id;
                    return true;
                }
            }
            // An exited player ends the wait early; window_ then keeps its value, 0 if no main
            // window was found before.
            return !child_->running();
        },
        std::chrono::seconds(seconds), 50ms);
    return window_;
}

bool PlayerProcess::requestClose(int seconds)
{
    // Qt drops a close request that reaches it before it has seen its own window mapped. A
    // window manager never sends one that early, but a test acting the moment the window is
    // viewable can: so the request is repeated until the window goes.
    const auto gone = [&] {
        const auto windows = visibleWindows();
        return std::find(windows.begin(), windows.end(), window_) == windows.end() || !child_->running();
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The deadline is checked between rounds only, and a round waits up to 2 seconds, so the call
    // can overrun its limit a little.
    while (std::chrono::steady_clock::now() < end) {
        run(binaryDir() + "/close-window " + std::to_string(window_));
        if (waitUntil(gone, 2s))
            return true;
    }
    return false;
}

int PlayerProcess::close(int seconds)
{
    // With no window found nothing is asked and only the exit is awaited; a window that stays
    // gives -1 without that wait.
    if (window_ && !requestClose(seconds))
        return -1;
    return child_->wait(std::chrono::seconds(seconds));
}

std::string PlayerProcess::stderrText() const { return readFile(folder_ + "/stderr.txt").toStdString(); }

std::string screenshot(const std::string &name)
{
    const std::string dir = binaryDir() + "/artifacts";
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/" + name + ".png";
    // The result of import is not checked; the path is returned either way.
    run("import -window root " + shellQuote(path) + " 2>/dev/null");
    return path;
}
