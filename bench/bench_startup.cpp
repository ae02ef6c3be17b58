// Launch of the real program to its main window on screen, with a 50,000-entry list file
// beside it and with none, in the same run. Run it on an X server: scripts/with-desktop.
#include <QByteArray>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "TestSupport.h"

using namespace testsupport;

namespace {

// Starts the program and returns the milliseconds until a 641 x 303 window is mapped.
double launchToWindow(const std::string &exe)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execl(exe.c_str(), exe.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    double ms = -1;
    while (xcb_generic_event_t *e = xcb_wait_for_event(c)) {
        const bool mapped = (e->response_type & 0x7f) == XCB_MAP_NOTIFY;
        const xcb_window_t w = mapped ? reinterpret_cast<xcb_map_notify_event_t *>(e)->window : 0;
        free(e);
        if (!mapped)
            continue;
        xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
        const bool main = g && g->width == 641 && g->height == 303;
        free(g);
        if (main) {
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            break;
        }
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    xcb_disconnect(c);
    return ms;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main()
{
    TempDir empty, full;
    for (const TempDir *d : {&empty, &full})
        std::filesystem::copy_file(binaryDir() + "/tavik-mp3-player", *d / "tavik-mp3-player");
    QByteArray list = "[ListFiles]\n";
    for (int i = 0; i < 50000; ++i)
        list += "" + QByteArray::number(i) + "=/home/user/Music/Artist " + QByteArray::number(i % 97) + "/Album " +
                QByteArray::number(i % 13) + "/Track number " + QByteArray::number(i) + ".mp3\n";
    writeFile(full / "filelist.ini", list);

    std::vector<double> withList, without;
    for (int i = 0; i < 7; ++i) { // alternating, so that both see the same machine
        without.push_back(launchToWindow(empty / "tavik-mp3-player"));
        withList.push_back(launchToWindow(full / "tavik-mp3-player"));
    }
    const double a = median(without), b = median(withList);
    std::printf("launch to window, median of 7: no list file %.1f ms, 50,000 entries %.1f ms, ratio %.2fx (goal 1.3x)\n",
                a, b, b / a);
    return 0;
}
