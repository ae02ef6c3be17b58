// grab-keys [--focus] READYFILE [COMBO...]: another X client for the hot-key tests. It grabs
// each COMBO on the root window, exactly as given, and holds the grabs until it is killed.
// A COMBO is modifiers and a key joined by "+": ctrl, alt (Mod1), shift, lock (CapsLock),
// num (whatever modifier NumLock is mapped to), mod1 to mod5; the key is a keysym name from
// the short table below or a number (0xff51). With --focus it also maps a window of its own
// and gives it the input focus.
// Once everything is in place it writes READYFILE: "ready", or with --focus the window's
// id in decimal. A refused grab ends it with exit code 3 and the combination on stderr.
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Name {
    const char *name;
    xcb_keysym_t keysym;
};

const Name keysymNames[] = {
    {"Left", 0xff51},    {"Up", 0xff52},      {"Right", 0xff53},   {"Down", 0xff54},
    {"KP_Left", 0xff96}, {"KP_Up", 0xff97},   {"KP_Right", 0xff98}, {"KP_Down", 0xff99},
    {"Delete", 0xffff},  {"KP_Delete", 0xff9f},
};

constexpr xcb_keysym_t XK_Num_Lock = 0xff7f;

[[noreturn]] void fail(const std::string &text, int code)
{
    std::fprintf(stderr, "grab-keys: %s\n", text.c_str());
    std::exit(code);
}

uint16_t numLockMask(xcb_connection_t *c, xcb_key_symbols_t *symbols)
{
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, XK_Num_Lock);
    xcb_get_modifier_mapping_reply_t *reply =
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
    uint16_t mask = 0;
    if (codes && reply) {
        const xcb_keycode_t *map = xcb_get_modifier_mapping_keycodes(reply);
        for (int m = 0; m < 8; ++m) {
            for (int i = 0; i < reply->keycodes_per_modifier; ++i) {
                for (xcb_keycode_t *k = codes; *k != XCB_NO_SYMBOL; ++k) {
                    if (map[m * reply->keycodes_per_modifier + i] == *k)
                        mask |= uint16_t(1u << m);
                }
            }
        }
    }
    std::free(codes);
    std::free(reply);
    return mask;
}

struct Combo {
    std::string text;
    uint16_t modifiers = 0;
    xcb_keysym_t keysym = 0;
};

Combo parse(const std::string &text, uint16_t numLock)
{
    Combo combo{text};
    size_t start = 0;
    while (true) {
        const size_t plus = text.find('+', start);
        const std::string part = text.substr(start, plus == std::string::npos ? plus : plus - start);
        if (plus == std::string::npos) {
            for (const Name &n : keysymNames) {
                if (part == n.name)
                    combo.keysym = n.keysym;
            }
            if (!combo.keysym)
                combo.keysym = xcb_keysym_t(std::strtoul(part.c_str(), nullptr, 0));
            if (!combo.keysym)
                fail("unknown key " + part, 2);
            return combo;
        }
        if (part == "ctrl")
            combo.modifiers |= XCB_MOD_MASK_CONTROL;
        else if (part == "alt")
            combo.modifiers |= XCB_MOD_MASK_1;
        else if (part == "shift")
            combo.modifiers |= XCB_MOD_MASK_SHIFT;
        else if (part == "lock")
            combo.modifiers |= XCB_MOD_MASK_LOCK;
        else if (part == "num")
            combo.modifiers |= numLock;
        else if (part.size() == 4 && part.compare(0, 3, "mod") == 0 && part[3] >= '1' && part[3] <= '5')
            combo.modifiers |= uint16_t(XCB_MOD_MASK_1 << (part[3] - '1'));
        else
            fail("unknown modifier " + part, 2);
        start = plus + 1;
    }
}

} // namespace

int main(int argc, char **argv)
{
    int arg = 1;
    bool focus = false;
    if (arg < argc && std::strcmp(argv[arg], "--focus") == 0) {
        focus = true;
        ++arg;
    }
    if (arg >= argc)
        fail("usage: grab-keys [--focus] READYFILE [COMBO...]", 2);
    const char *readyFile = argv[arg++];

    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        fail("cannot open the display", 2);
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(c);
    const uint16_t numLock = numLockMask(c, symbols);

    for (; arg < argc; ++arg) {
        const Combo combo = parse(argv[arg], numLock);
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, combo.keysym);
        if (!codes || *codes == XCB_NO_SYMBOL)
            fail("no key for " + combo.text, 2);
        for (xcb_keycode_t *k = codes; *k != XCB_NO_SYMBOL; ++k) {
            xcb_void_cookie_t cookie = xcb_grab_key_checked(c, 0, screen->root, combo.modifiers, *k,
                                                            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            if (xcb_generic_error_t *error = xcb_request_check(c, cookie)) {
                std::free(error);
                fail("refused " + combo.text, 3);
            }
        }
        std::free(codes);
    }

    std::string ready = "ready";
    if (focus) {
        const xcb_window_t window = xcb_generate_id(c);
        const uint32_t values[] = {screen->white_pixel,
                                   XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_KEY_PRESS};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        xcb_map_window(c, window);
        xcb_flush(c);
        // Focus can only go to a viewable window: wait until it is on screen.
        while (xcb_generic_event_t *event = xcb_wait_for_event(c)) {
            const bool exposed = (event->response_type & ~0x80) == XCB_EXPOSE;
            std::free(event);
            if (exposed)
                break;
        }
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        xcb_get_input_focus_reply_t *reply =
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
        if (!reply || reply->focus != window)
            fail("could not take the focus", 2);
        std::free(reply);
        ready = std::to_string(window);
    }

    const std::string partial = std::string(readyFile) + ".part";
    if (FILE *f = std::fopen(partial.c_str(), "w")) {
        std::fputs(ready.c_str(), f);
        std::fclose(f);
        std::rename(partial.c_str(), readyFile);
    } else {
        fail("cannot write " + std::string(readyFile), 2);
    }

    // Hold everything until killed; the server drops the grabs when the connection goes.
    while (xcb_generic_event_t *event = xcb_wait_for_event(c))
        std::free(event);
    return 0;
}
