// Global hot keys on X11: each registration is a set of passive key grabs on the root window,
// made through Qt's own xcb connection, and a native event filter on that connection turns
// the grabbed key presses into WM_HOTKEY messages for the registered window.
//
// A combination is grabbed with its exact modifiers plus every combination of the lock
// modifiers (NumLock, CapsLock), since X matches a grab's modifiers exactly and the user
// expects the key to work whatever the lock lights show. The keypad's arrow keys with
// NumLock off are arrow keys too, so they are grabbed as well (only in the variants without
// NumLock: with NumLock on they are digits).
//
// Auto-repeat: every press the server reports posts WM_HOTKEY, repeats included, as hot keys
// registered without MOD_NOREPEAT do. Keyboard mapping changes are not followed: the key
// codes are looked up when a combination is registered.
#include "platform/HotKeys.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <vector>

#include "platform/Messages.h"

namespace {

// Keysyms from X11/keysymdef.h; spelt out to keep Xlib's headers out.
constexpr xcb_keysym_t XK_Left = 0xff51;
constexpr xcb_keysym_t XK_Up = 0xff52;
constexpr xcb_keysym_t XK_Right = 0xff53;
constexpr xcb_keysym_t XK_Down = 0xff54;
constexpr xcb_keysym_t XK_Prior = 0xff55;
constexpr xcb_keysym_t XK_Next = 0xff56;
constexpr xcb_keysym_t XK_End = 0xff57;
constexpr xcb_keysym_t XK_Home = 0xff50;
constexpr xcb_keysym_t XK_Insert = 0xff63;
constexpr xcb_keysym_t XK_Delete = 0xffff;
constexpr xcb_keysym_t XK_KP_Home = 0xff95;
constexpr xcb_keysym_t XK_KP_Left = 0xff96;
constexpr xcb_keysym_t XK_KP_Up = 0xff97;
constexpr xcb_keysym_t XK_KP_Right = 0xff98;
constexpr xcb_keysym_t XK_KP_Down = 0xff99;
constexpr xcb_keysym_t XK_KP_Prior = 0xff9a;
constexpr xcb_keysym_t XK_KP_Next = 0xff9b;
constexpr xcb_keysym_t XK_KP_End = 0xff9c;
constexpr xcb_keysym_t XK_KP_Insert = 0xff9e;
constexpr xcb_keysym_t XK_KP_Delete = 0xff9f;
constexpr xcb_keysym_t XK_F1 = 0xffbe;
constexpr xcb_keysym_t XK_Num_Lock = 0xff7f;
constexpr xcb_keysym_t XK_Alt_L = 0xffe9;
constexpr xcb_keysym_t XK_Alt_R = 0xffea;

struct KeyNames {
    xcb_keysym_t main = 0;
    xcb_keysym_t keypad = 0; // the keypad key that means the same with NumLock off, or 0
};

KeyNames keysymsFor(UINT vk)
{
    switch (vk) {
    case VK_LEFT: return {XK_Left, XK_KP_Left};
    case VK_RIGHT: return {XK_Right, XK_KP_Right};
    case VK_UP: return {XK_Up, XK_KP_Up};
    case VK_DOWN: return {XK_Down, XK_KP_Down};
    case VK_DELETE: return {XK_Delete, XK_KP_Delete};
    case VK_INSERT: return {XK_Insert, XK_KP_Insert};
    case VK_HOME: return {XK_Home, XK_KP_Home};
    case VK_END: return {XK_End, XK_KP_End};
    case VK_PRIOR: return {XK_Prior, XK_KP_Prior};
    case VK_NEXT: return {XK_Next, XK_KP_Next};
    default: break;
    }
    if (vk >= '0' && vk <= '9')
        return {vk, 0}; // Latin-1 keysyms equal their characters
    if (vk >= 'A' && vk <= 'Z')
        return {vk - 'A' + 'a', 0};
    if (vk >= VK_F1 && vk <= VK_F12)
        return {XK_F1 + (vk - VK_F1), 0};
    return {};
}

struct Grab {
    xcb_keycode_t keycode;
    uint16_t modifiers;
    bool operator==(const Grab &) const = default;
};

struct Registration {
    QPointer<QWidget> window;
    const QWidget *key; // the window as registered, for lookups after it is gone
    int id;
    LPARAM lParam; // the modifiers in the low word, the virtual key in the high word
    std::vector<Grab> grabs;
};

class HotKeys : public QAbstractNativeEventFilter {
public:
    static HotKeys &instance()
    {
        static HotKeys hotKeys;
        return hotKeys;
    }

    bool registerKey(HWND window, int id, UINT modifiers, UINT vk);
    bool unregisterKey(HWND window, int id);
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override;

private:
    xcb_connection_t *connection() const;
    xcb_window_t root(xcb_connection_t *c) const;
    std::vector<Grab> grabsFor(xcb_connection_t *c, UINT modifiers, UINT vk) const;
    void ungrab(const std::vector<Grab> &grabs);
    void forgetWindow(const QWidget *window);

    std::vector<Registration> registrations_;
    xcb_connection_t *filtered_ = nullptr; // the connection our filter is installed on
};

xcb_connection_t *HotKeys::connection() const
{
    // The platform decides, not the native interface: the offscreen platform can answer
    // for X11 too, but its windows never see a key.
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t HotKeys::root(xcb_connection_t *c) const
{
    // Qt opens the display's default screen; with one screen per display, as nearly every
    // desktop has, that is the first.
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// Which modifier bits the keys with these keysyms are mapped to (0 when none).
uint16_t modifierMaskOf(xcb_connection_t *c, xcb_key_symbols_t *symbols,
                               std::initializer_list<xcb_keysym_t> keysyms)
{
    std::vector<xcb_keycode_t> keycodes;
    for (xcb_keysym_t keysym : keysyms) {
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols, keysym);
        for (xcb_keycode_t *k = codes; k && *k != XCB_NO_SYMBOL; ++k)
            keycodes.push_back(*k);
        std::free(codes);
    }
    xcb_get_modifier_mapping_reply_t *reply =
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
    if (!reply)
        return 0;
    uint16_t mask = 0;
    const xcb_keycode_t *map = xcb_get_modifier_mapping_keycodes(reply);
    const int perModifier = reply->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t k = map[modifier * perModifier + i];
            if (k != 0 && std::find(keycodes.begin(), keycodes.end(), k) != keycodes.end())
                mask |= uint16_t(1u << modifier);
        }
    }
    std::free(reply);
    return mask;
}

std::vector<Grab> HotKeys::grabsFor(xcb_connection_t *c, UINT modifiers, UINT vk) const
{
    const KeyNames names = keysymsFor(vk);
    if (!names.main || (modifiers & ~(MOD_ALT | MOD_CONTROL | MOD_SHIFT)))
        return {};

    std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(
        xcb_key_symbols_alloc(c), &xcb_key_symbols_free);
    if (!symbols)
        return {};

    uint16_t alt = modifierMaskOf(c, symbols.get(), {XK_Alt_L, XK_Alt_R});
    if (!alt)
        alt = XCB_MOD_MASK_1;
    // Where a keyboard has no NumLock the lock variants are only those of CapsLock.
    const uint16_t numLock = modifierMaskOf(c, symbols.get(), {XK_Num_Lock});

    uint16_t base = 0;
    if (modifiers & MOD_CONTROL)
        base |= XCB_MOD_MASK_CONTROL;
    if (modifiers & MOD_SHIFT)
        base |= XCB_MOD_MASK_SHIFT;
    if (modifiers & MOD_ALT)
        base |= alt;

    std::vector<Grab> grabs;
    auto add = [&](xcb_keysym_t keysym, bool withNumLock) {
        xcb_keycode_t *codes = xcb_key_symbols_get_keycode(symbols.get(), keysym);
        for (xcb_keycode_t *k = codes; k && *k != XCB_NO_SYMBOL; ++k) {
            for (uint16_t locks : {uint16_t(0), uint16_t(XCB_MOD_MASK_LOCK), numLock,
                                   uint16_t(numLock | XCB_MOD_MASK_LOCK)}) {
                if (!withNumLock && (locks & numLock))
                    continue;
                const Grab grab{*k, uint16_t(base | locks)};
                if (std::find(grabs.begin(), grabs.end(), grab) == grabs.end())
                    grabs.push_back(grab);
            }
        }
        std::free(codes);
    };
    add(names.main, true);
    if (names.keypad)
        add(names.keypad, false);
    return grabs;
}

void HotKeys::ungrab(const std::vector<Grab> &grabs)
{
    xcb_connection_t *c = connection();
    if (!c)
        return;
    const xcb_window_t rootWindow = root(c);
    for (const Grab &grab : grabs)
        xcb_ungrab_key(c, grab.keycode, rootWindow, grab.modifiers);
    xcb_flush(c);
}

bool HotKeys::registerKey(HWND window, int id, UINT modifiers, UINT vk)
{
    xcb_connection_t *c = connection();
    if (!c || !window)
        return false;
    for (const Registration &r : registrations_) {
        if (r.key == window && r.id == id)
            return false;
    }

    std::vector<Grab> grabs = grabsFor(c, modifiers, vk);
    if (grabs.empty())
        return false;
    // The server refuses only another client's grab; one of our own would silently be
    // taken over, so a combination already registered here fails before asking it.
    for (const Registration &r : registrations_) {
        for (const Grab &grab : grabs) {
            if (std::find(r.grabs.begin(), r.grabs.end(), grab) != r.grabs.end())
                return false;
        }
    }

    const xcb_window_t rootWindow = root(c);
    std::vector<xcb_void_cookie_t> cookies;
    cookies.reserve(grabs.size());
    for (const Grab &grab : grabs) {
        cookies.push_back(xcb_grab_key_checked(c, 0, rootWindow, grab.modifiers, grab.keycode,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    std::vector<Grab> granted;
    bool refused = false;
    for (size_t i = 0; i < grabs.size(); ++i) {
        if (xcb_generic_error_t *error = xcb_request_check(c, cookies[i])) {
            refused = true;
            std::free(error);
        } else {
            granted.push_back(grabs[i]);
        }
    }
    if (refused) {
        // Half a hot key would steal keys from whoever holds the rest.
        ungrab(granted);
        return false;
    }

    if (filtered_ != c) {
        qGuiApp->installNativeEventFilter(this);
        filtered_ = c;
    }
    // A window that goes away takes its hot keys with it, so that nothing is posted to it.
    const bool watched = std::any_of(registrations_.begin(), registrations_.end(),
                                     [window](const Registration &r) { return r.key == window; });
    if (!watched) {
        QObject::connect(window, &QObject::destroyed, qGuiApp,
                         [window] { instance().forgetWindow(window); });
    }
    const LPARAM lParam = LPARAM((modifiers & 0xffff) | ((vk & 0xffff) << 16));
    registrations_.push_back({window, window, id, lParam, std::move(grabs)});
    return true;
}

bool HotKeys::unregisterKey(HWND window, int id)
{
    auto it = std::find_if(registrations_.begin(), registrations_.end(),
                           [&](const Registration &r) { return r.key == window && r.id == id; });
    if (it == registrations_.end())
        return false;
    const std::vector<Grab> grabs = std::move(it->grabs);
    registrations_.erase(it);
    ungrab(grabs);
    return true;
}

void HotKeys::forgetWindow(const QWidget *window)
{
    std::vector<Grab> grabs;
    for (auto it = registrations_.begin(); it != registrations_.end();) {
        if (it->key == window) {
            grabs.insert(grabs.end(), it->grabs.begin(), it->grabs.end());
            it = registrations_.erase(it);
        } else {
            ++it;
        }
    }
    ungrab(grabs);
}

bool HotKeys::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    if ((event->response_type & ~0x80) != XCB_KEY_PRESS)
        return false;
    auto *press = reinterpret_cast<xcb_key_press_event_t *>(event);
    // Our grabs report to the root window; a key pressed in one of our own windows does not.
    if (!filtered_ || press->event != root(filtered_))
        return false;
    // The state also carries the pointer buttons; a grab matches the modifiers only.
    const Grab pressed{press->detail, uint16_t(press->state & 0xff)};
    for (const Registration &r : registrations_) {
        if (std::find(r.grabs.begin(), r.grabs.end(), pressed) != r.grabs.end()) {
            if (r.window)
                PostMessage(r.window, WM_HOTKEY, r.id, r.lParam);
            return true;
        }
    }
    return false;
}

} // namespace

BOOL RegisterHotKey(HWND window, int id, UINT modifiers, UINT vk)
{
    return HotKeys::instance().registerKey(window, id, modifiers, vk) ? TRUE : FALSE;
}

BOOL UnregisterHotKey(HWND window, int id)
{
    return HotKeys::instance().unregisterKey(window, id) ? TRUE : FALSE;
}
