// The application's boxes: captions, the "." rule of the default error box, and the guard.
#include <gtest/gtest.h>
#include <vector>

#include "platform/Application.h"

namespace {

// Collects boxes in a vector in the order they are raised. The sink captures this, so TearDown
// must clear it before the fixture is destroyed; otherwise a later box would be written into a
// dead object.
struct Recorded : testing::Test {
    void SetUp() override
    {
        Application::SetTitle("Tavik's MP3 Player");
        Application::SetBoxSink([this](const Application::Box &b) { boxes.push_back(b); });
    }
    void TearDown() override { Application::SetBoxSink({}); }
    std::vector<Application::Box> boxes;
};

// The last character is compared with "." (2E): ")" (29) and "-" (2D) lie below it and get no dot,
// "/" (2F) and "끝" lie above and do. A final "." is not doubled, and empty text stays empty.
TEST(ExceptionText, AppendsADotOnlyAfterACharacterAboveIt)
{
    struct Case {
        QString in, out;
    } cases[] = {
        {"Unable to write to /a/filelist.ini", "Unable to write to /a/filelist.ini."},
        {"List index out of bounds (-1)", "List index out of bounds (-1)"}, // ")" is below "."
        {"ends in a dot.", "ends in a dot."},
        {"ends in a slash/", "ends in a slash/."},                          // "/" is just above
        {"ends in a dash-", "ends in a dash-"},
        {"", ""},
        {"끝", "끝."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Application::ExceptionText(c.in).toStdString(), c.out.toStdString());
}

TEST_F(Recorded, EachBoxHasItsKindAndCaption)
{
    Application::ShowMessage("등록실패");
    Application::MessageBoxW(nullptr, "An incorrect version of BASS.DLL was loaded! ", nullptr, MB_ICONERROR);
    Application::Guard([] { throw EStringListError("List index out of bounds (0)"); });
    // Stops here on a wrong count, because the lines below index all three boxes.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].kind, Application::BoxKind::Message);
    EXPECT_EQ(boxes[0].caption.toStdString(), "Tavik's MP3 Player");
    EXPECT_EQ(boxes[1].kind, Application::BoxKind::PlainError);
    EXPECT_EQ(boxes[1].caption.toStdString(), "Error"); // the system's default for no caption
    // The text passes unchanged, with its closing blank.
    EXPECT_EQ(boxes[1].text.toStdString(), "An incorrect version of BASS.DLL was loaded! ");
    EXPECT_EQ(boxes[2].kind, Application::BoxKind::Error);
    EXPECT_EQ(boxes[2].caption.toStdString(), "Tavik's MP3 Player");
}

TEST_F(Recorded, TheGuardStopsEveryExceptionAndShowsIt)
{
    bool after = false;
    Application::Guard([] { throw std::runtime_error("plain failure"); });
    Application::Guard([] { throw std::bad_alloc(); });
    Application::Guard([] { throw 42; });
    // Four guards but three boxes: code that does not throw runs through and shows nothing.
    Application::Guard([&] { after = true; });
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text.toStdString(), "plain failure.");
    EXPECT_EQ(boxes[1].text.toStdString(), "Out of memory.");
    EXPECT_TRUE(after);
    EXPECT_FALSE(Application::ModalBoxOpen());
}

} // namespace
