// Start-up on a desktop where things fail for real: every failure shows its own box, in
// order, and start-up goes on.
#include <cstdlib>

#include "FormFixture.h"
#include "GrabKeys.h"

namespace {

using StartupBoxes = FormTest;

TEST_F(StartupBoxes, RefusedHotKeysAndNoOutputDeviceEachShowABoxInOrder)
{
    GrabKeys holder("ctrl+alt+Left ctrl+alt+Right ctrl+alt+Up ctrl+alt+Down");
    ASSERT_TRUE(holder.ready());
    // No sound server to reach, and no sound card on this machine: no output can be opened.
    const QByteArray pulse = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/native");
    form->FormCreate(form.get());
    qputenv("PULSE_SERVER", pulse);

    EXPECT_EQ(boxTexts(), std::vector<QString>({"등록실패", "등록실패", "등록실패", "등록실패", "Can't initialize device"}));
    for (const auto &box : boxes) {
        EXPECT_EQ(box.kind, Application::BoxKind::Message);
        EXPECT_EQ(box.caption, "Tavik's MP3 Player");
    }
    // Start-up went on: the list file object exists and a track now fails to get a stream.
    EXPECT_NE(FileListIni, nullptr);
    EXPECT_FALSE(Playing);
}

TEST_F(StartupBoxes, WithEverythingAvailableNoBoxIsShown)
{
    form->FormCreate(form.get());
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].text.toStdString());
}

} // namespace
