#include "PlayerProcess.h"

#include <chrono>
#include <filesystem>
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

QSize windowSize(unsigned long id)
{
    std::string out;
    run("xdotool getwindowgeometry --shell " + std::to_string(id) + " 2>/dev/null", &out);
    int w = 0, h = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("WIDTH=", 0) == 0)
            w = std::atoi(line.c_str() + 6);
        if (line.rfind("HEIGHT=", 0) == 0)
            h = std::atoi(line.c_str() + 7);
    }
    return QSize(w, h);
}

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
            return !child_->running();
        },
        std::chrono::seconds(seconds), 50ms);
    return window_;
}

int PlayerProcess::close(int seconds)
{
    if (window_)
        run(binaryDir() + "/close-window " + std::to_string(window_));
    return child_->wait(std::chrono::seconds(seconds));
}

std::string PlayerProcess::stderrText() const { return readFile(folder_ + "/stderr.txt").toStdString(); }

std::string screenshot(const std::string &name)
{
    const std::string dir = binaryDir() + "/artifacts";
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/" + name + ".png";
    run("import -window root " + shellQuote(path) + " 2>/dev/null");
    return path;
}
