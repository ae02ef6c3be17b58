// The real player, run from a copy in a temporary folder so that its list file is private.
#pragma once

#include <memory>
#include <QRect>
#include <QSize>
#include <string>
#include <vector>

#include "TestSupport.h"

class PlayerProcess {
public:
    // Copies the built program into `folder` (where filelist.ini then lives).
    explicit PlayerProcess(const std::string &folder);
    ~PlayerProcess();

    // Starts it; `prefix` goes before the command (e.g. an environment assignment).
    void start(const std::string &prefix = "");
    // Its visible windows titled as the program: the main window and any box.
    std::vector<unsigned long> visibleWindows() const;
    // Waits for its main window to be mapped; returns the window id, or 0.
    unsigned long waitForWindow(int seconds = 30);
    // Asks the window to close as a window manager's close button does; returns whether the
    // window went.
    bool requestClose(int seconds = 30);
    // The same, then waits for the program to end; returns the exit code (-1 when it did not
    // end in time).
    int close(int seconds = 30);
    int pid() const { return child_ ? child_->pid() : -1; }
    unsigned long window() const { return window_; }
    std::string listFile() const { return folder_ + "/filelist.ini"; }
    std::string stderrText() const;

private:
    std::string folder_;
    std::string exe_;
    std::unique_ptr<testsupport::Child> child_;
    unsigned long window_ = 0;
};

// Place and size of an X window's client area, and its size alone.
QRect windowGeometry(unsigned long id);
QSize windowSize(unsigned long id);

// Saves a picture of the whole screen under the build's test artifacts; returns its path.
std::string screenshot(const std::string &name);
