// Global hot keys on the real X server: real key events from xdotool (XTEST), another X
// client (grab-keys) that holds combinations or takes the focus, and the offscreen platform,
// where no registration can succeed.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "GrabKeys.h"
#include "TestSupport.h"
#include "platform/HotKeys.h"
#include "platform/Messages.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

constexpr UINT CtrlAlt = MOD_CONTROL | MOD_ALT;

struct Key {
    const char *keys; // as xdotool names them
    int id;
    UINT vk;
};

const Key arrows[] = {
    {"ctrl+alt+Left", 101, VK_LEFT},
    {"ctrl+alt+Right", 102, VK_RIGHT},
    {"ctrl+alt+Up", 103, VK_UP},
    {"ctrl+alt+Down", 104, VK_DOWN},
};

const Key keypadArrows[] = {
    {"ctrl+alt+KP_Left", 101, VK_LEFT},
    {"ctrl+alt+KP_Right", 102, VK_RIGHT},
    {"ctrl+alt+KP_Up", 103, VK_UP},
    {"ctrl+alt+KP_Down", 104, VK_DOWN},
};

// A plain window that keeps the hot-key messages it is sent.
class Recorder : public QWidget {
public:
    std::vector<TMessage> messages;

    std::vector<WPARAM> ids() const
    {
        std::vector<WPARAM> result;
        for (const TMessage &m : messages)
            result.push_back(m.WParam);
        return result;
    }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == TMessageEvent::eventType()) {
            const TMessage &m = static_cast<TMessageEvent *>(event)->message();
            if (m.Msg == WM_HOTKEY)
                messages.push_back(m);
            return true;
        }
        return QWidget::event(event);
    }
};

bool pumpUntil(const std::function<bool()> &condition)
{
    return waitUntil(
        [&] {
            QCoreApplication::processEvents();
            return condition();
        },
        20s);
}

void press(const std::string &keys)
{
    ASSERT_EQ(run("xdotool key " + keys), 0) << keys;
}

// Toggles a lock key (Num_Lock, Caps_Lock) for the life of the object.
class LockToggled {
public:
    explicit LockToggled(std::string key) : key_(std::move(key)) { press(key_); }
    ~LockToggled() { press(key_); }

private:
    std::string key_;
};

class HotKeys : public testing::Test {
protected:
    void SetUp() override
    {
        for (const Key &k : arrows)
            ASSERT_TRUE(RegisterHotKey(&window, k.id, CtrlAlt, k.vk)) << k.keys;
    }
    void TearDown() override
    {
        for (const Key &k : arrows)
            UnregisterHotKey(&window, k.id);
    }

    // Presses the keys and expects exactly one WM_HOTKEY with the id.
    void expectDelivered(const std::string &keys, int id)
    {
        window.messages.clear();
        press(keys);
        EXPECT_TRUE(pumpUntil([&] { return !window.messages.empty(); })) << keys;
        // Anything else the press might wrongly have caused is queued behind the first.
        QCoreApplication::processEvents();
        EXPECT_EQ(window.ids(), std::vector<WPARAM>{id}) << keys;
    }

    // Presses the keys and expects nothing. Ctrl+Alt+Up (id 103) follows as a marker: the
    // server delivers in order, so once the marker is here the keys would have been too.
    void expectIgnored(const std::string &keys)
    {
        window.messages.clear();
        press(keys);
        press("ctrl+alt+Up");
        EXPECT_TRUE(pumpUntil([&] { return !window.messages.empty(); })) << keys;
        QCoreApplication::processEvents();
        EXPECT_EQ(window.ids(), std::vector<WPARAM>{103}) << keys;
    }

    Recorder window;
};

TEST_F(HotKeys, EachCombinationPostsItsIdWithModifiersAndKey)
{
    for (const Key &k : arrows)
        expectDelivered(k.keys, k.id);
    window.messages.clear();
    press("ctrl+alt+Down");
    ASSERT_TRUE(pumpUntil([&] { return !window.messages.empty(); }));
    EXPECT_EQ(window.messages[0].LParam, LPARAM(CtrlAlt | (VK_DOWN << 16)));
}

TEST_F(HotKeys, ActWithNumLockAndCapsLockOn)
{
    {
        LockToggled numLock("Num_Lock");
        for (const Key &k : arrows)
            expectDelivered(k.keys, k.id);
        // With NumLock on the keypad gives digits, not arrows. This also shows that the lock
        // really is on, or the keypad arrow would have acted.
        expectIgnored("ctrl+alt+KP_Left");
        LockToggled capsLock("Caps_Lock");
        for (const Key &k : arrows)
            expectDelivered(k.keys, k.id);
    }
    LockToggled capsLock("Caps_Lock");
    for (const Key &k : arrows)
        expectDelivered(k.keys, k.id);
}

TEST_F(HotKeys, KeypadArrowsActWithNumLockOff)
{
    for (const Key &k : keypadArrows)
        expectDelivered(k.keys, k.id);
}

TEST_F(HotKeys, ActWhileAnotherClientHasTheFocus)
{
    GrabKeys other("--focus");
    ASSERT_TRUE(other.ready());
    std::string focused;
    ASSERT_EQ(run("xdotool getwindowfocus", &focused), 0);
    ASSERT_EQ(std::stoul(focused), std::stoul(other.readyText()));
    for (const Key &k : arrows)
        expectDelivered(k.keys, k.id);
}

TEST_F(HotKeys, OtherModifiersOrKeysDoNotAct)
{
    expectIgnored("ctrl+Left");
    expectIgnored("alt+Left");
    expectIgnored("ctrl+alt+shift+Left");
    expectIgnored("ctrl+alt+Delete");
}

TEST_F(HotKeys, AnIdOrCombinationTakenAlreadyFailsAndLeavesTheFirst)
{
    EXPECT_FALSE(RegisterHotKey(&window, 101, CtrlAlt, VK_DELETE)); // id in use
    EXPECT_FALSE(RegisterHotKey(&window, 105, CtrlAlt, VK_LEFT));   // combination in use
    expectDelivered("ctrl+alt+Left", 101);
    expectIgnored("ctrl+alt+Delete");

    // Ids belong to their window: another window may use 101 for another combination.
    Recorder second;
    ASSERT_TRUE(RegisterHotKey(&second, 101, CtrlAlt | MOD_SHIFT, VK_DELETE));
    window.messages.clear();
    press("ctrl+alt+shift+Delete");
    EXPECT_TRUE(pumpUntil([&] { return !second.messages.empty(); }));
    EXPECT_EQ(second.ids(), std::vector<WPARAM>{101});
    EXPECT_TRUE(window.messages.empty());
    EXPECT_TRUE(UnregisterHotKey(&second, 101));
}

TEST_F(HotKeys, UnregisterStopsDeliveryAndReleasesEveryGrab)
{
    EXPECT_TRUE(UnregisterHotKey(&window, 101));
    EXPECT_FALSE(UnregisterHotKey(&window, 101));
    expectIgnored("ctrl+alt+Left");
    expectIgnored("ctrl+alt+KP_Left");
    // Another client can now have every variant.
    GrabKeys other("ctrl+alt+Left ctrl+alt+num+Left ctrl+alt+lock+Left ctrl+alt+num+lock+Left "
                   "ctrl+alt+KP_Left ctrl+alt+lock+KP_Left");
    EXPECT_TRUE(other.ready()) << "exit code " << other.exitCode();
    expectDelivered("ctrl+alt+Right", 102);
}

TEST_F(HotKeys, AWindowThatGoesTakesItsHotKeysAlong)
{
    auto second = std::make_unique<Recorder>();
    ASSERT_TRUE(RegisterHotKey(second.get(), 201, CtrlAlt, VK_DELETE));
    second.reset();
    expectIgnored("ctrl+alt+Delete");
    GrabKeys other("ctrl+alt+Delete ctrl+alt+num+Delete");
    EXPECT_TRUE(other.ready()) << "exit code " << other.exitCode();
}

TEST(HotKeysHeldElsewhere, FailAndUndoTheirPartialGrabs)
{
    Recorder window;
    {
        GrabKeys holder("ctrl+alt+Left ctrl+alt+Right ctrl+alt+Up ctrl+alt+Down");
        ASSERT_TRUE(holder.ready()) << "exit code " << holder.exitCode();
        for (const Key &k : arrows)
            EXPECT_FALSE(RegisterHotKey(&window, k.id, CtrlAlt, k.vk)) << k.keys;
        EXPECT_FALSE(UnregisterHotKey(&window, 101));

        // The variants that the server did grant before the refusal are free again.
        GrabKeys rest("ctrl+alt+num+Left ctrl+alt+lock+Left ctrl+alt+num+lock+Left "
                      "ctrl+alt+KP_Left ctrl+alt+lock+KP_Left");
        EXPECT_TRUE(rest.ready()) << "exit code " << rest.exitCode();
    }

    // A grab of one variant is enough to refuse the whole combination.
    {
        GrabKeys holder("ctrl+alt+lock+KP_Down");
        ASSERT_TRUE(holder.ready()) << "exit code " << holder.exitCode();
        EXPECT_FALSE(RegisterHotKey(&window, 104, CtrlAlt, VK_DOWN));
        GrabKeys rest("ctrl+alt+Down ctrl+alt+num+lock+Down ctrl+alt+KP_Down");
        EXPECT_TRUE(rest.ready()) << "exit code " << rest.exitCode();
    }

    // Once the other clients are gone the same registrations succeed and act.
    bool registered = false;
    EXPECT_TRUE(waitUntil([&] { return registered = RegisterHotKey(&window, 101, CtrlAlt, VK_LEFT); }, 20s));
    if (registered) {
        press("ctrl+alt+Left");
        EXPECT_TRUE(pumpUntil([&] { return !window.messages.empty(); }));
        EXPECT_EQ(window.ids(), std::vector<WPARAM>{101});
        EXPECT_TRUE(UnregisterHotKey(&window, 101));
    }
}

// Run only in a process of its own on the offscreen platform (see the next test).
TEST(HotKeysOffscreen, EveryRegistrationFails)
{
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        GTEST_SKIP() << "runs in its own process on the offscreen platform";
    Recorder window;
    for (const Key &k : arrows)
        EXPECT_FALSE(RegisterHotKey(&window, k.id, CtrlAlt, k.vk)) << k.keys;
    EXPECT_FALSE(UnregisterHotKey(&window, 101));
}

TEST(HotKeysWithoutX11, RegistrationFailsOnTheOffscreenPlatform)
{
    // The X server is still there (DISPLAY is set); only the platform differs.
    std::string out;
    const int code = run("QT_QPA_PLATFORM=offscreen "
                             + shellQuote(QCoreApplication::applicationFilePath().toStdString())
                             + " --gtest_filter=HotKeysOffscreen.EveryRegistrationFails 2>&1",
                         &out);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    EXPECT_EQ(out.find("SKIPPED"), std::string::npos) << out;
}

} // namespace
