/*
 * Checks how the main window is laid out and how its label and volume bar behave, without playing
 * a track. Tests that depend on visibility, resizing or input show the form first, because a child
 * widget counts as visible only once its window is. The volume tests rely on the bar starting at
 * its maximum of 100, so each first move goes down, to the left.
 */
#include <QKeyEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>
#include <QTest>

#include "FormFixture.h"

namespace {

using LayoutTest = FormTest;

TEST_F(LayoutTest, ControlsStandWhereTheWindowPlacesThem)
{
    // The geometry is x, y, width and height in pixels within the parent. The text is compared
    // just for buttons and labels, so it stays empty for the other widgets.
    struct Case {
        const char *name;
        QWidget *widget;
        QRect geometry;
        QString text;
        bool visible;
    };
    TForm1 &f = *form;
    const Case cases[] = {
        {"ListBox1", f.ListBox1, {8, 8, 626, 97}, {}, true},
        {"barVolume", f.barVolume, {111, 157, 153, 25}, {}, true},
        {"cmdPlay", f.cmdPlay, {8, 156, 97, 26}, "Play", true},
        {"cmdCls", f.cmdCls, {270, 157, 75, 25}, "cmdCls", true},
        {"cmdNext", f.cmdNext, {351, 157, 75, 25}, "cmdNext", true},
        {"lstFind", f.lstFind, {8, 188, 625, 109}, {}, true},
        {"lstRnd", f.lstRnd, {408, 30, 233, 91}, {}, false},
        {"txtFind", f.txtFind, {512, 161, 121, 21}, {}, true},
        {"txtFind label", f.txtFind->EditLabel(), {512, 145, 24, 13}, "검색", true},
        {"Button1", f.Button1, {494, 127, 75, 25}, "Button1", false},
        {"cmdStop", f.cmdStop, {431, 157, 75, 25}, "cmdStop", true},
    };
    // Must come before the loop: until the window is shown, isVisible() is false for all its
    // children. lstRnd and Button1 have to stay hidden even after it.
    f.show();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.widget->geometry(), c.geometry);
        EXPECT_EQ(c.widget->isVisible(), c.visible);
        // The cast gives null for a widget of another class, which skips the text check.
        if (auto *button = qobject_cast<QPushButton *>(c.widget)) {
            EXPECT_EQ(button->text(), c.text);
        }
        if (auto *label = qobject_cast<QLabel *>(c.widget)) {
            EXPECT_EQ(label->text(), c.text);
        }
    }
    // Label1 is not in the table because its size follows its text; just its corner is fixed.
    EXPECT_EQ(f.Label1->pos(), QPoint(8, 128));
    EXPECT_EQ(f.Label1->Caption(), "Label1");
    EXPECT_EQ(f.windowTitle(), "Tavik's MP3 Player");
    EXPECT_EQ(f.size(), QSize(641, 303));
    const QList<QSize> sizes = f.windowIcon().availableSizes();
    for (int px : {16, 32, 48, 64, 128})
        EXPECT_TRUE(sizes.contains(QSize(px, px))) << px;
}

TEST_F(LayoutTest, ControlsKeepTheirPlacesWhenTheWindowIsResized)
{
    form->show();
    const QRect before = form->cmdStop->geometry();
    form->resize(900, 500);
    // Lets pending resize and layout events run first, so a control that moved late would still be
    // noticed.
    processEvents();
    EXPECT_EQ(form->cmdStop->geometry(), before);
    EXPECT_EQ(form->ListBox1->geometry(), QRect(8, 8, 626, 97));
}

TEST_F(LayoutTest, TabOrderRunsThroughTheVisibleControlsInOrder)
{
    TForm1 &f = *form;
    // lstRnd and Button1 are hidden but keep their places in the chain; Qt passes over hidden
    // widgets when Tab is pressed.
    const std::vector<QWidget *> order = {f.ListBox1, f.barVolume, f.cmdPlay, f.lstRnd, f.cmdCls,
                                          f.cmdNext,  f.lstFind,   f.txtFind, f.Button1, f.cmdStop};
    // The focus chain also holds inner widgets (viewports, labels); keep only the controls.
    std::vector<QWidget *> chain;
    QWidget *w = f.ListBox1;
    // The chain is a ring, so coming back to ListBox1 ends the walk. The test stands at the bottom
    // because the walk also starts there.
    do {
        if (std::find(order.begin(), order.end(), w) != order.end())
            chain.push_back(w);
        w = w->nextInFocusChain();
    } while (w != f.ListBox1 && chain.size() < order.size());
    EXPECT_EQ(chain, order);
}

TEST_F(LayoutTest, StatusLabelSizesItselfToItsText)
{
    // The width for the initial text "Label1", against which a longer and an empty text are
    // measured.
    const int narrow = form->Label1->width();
    form->Label1->SetCaption(QStringLiteral("/a/rather/long/path/to/some/track.mp3"));
    EXPECT_GT(form->Label1->width(), narrow);
    EXPECT_EQ(form->Label1->size(), form->Label1->sizeHint());
    form->Label1->SetCaption(QString());
    EXPECT_LT(form->Label1->width(), narrow);
}

TEST_F(LayoutTest, VolumeBarStepsByFiveWithArrowsAndByTwoWithPageKeys)
{
    TTrackBar *bar = form->barVolume;
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->Max(), 100);
    EXPECT_EQ(bar->Position(), 100);
    EXPECT_EQ(bar->tickPosition(), QSlider::NoTicks);
    int changes = 0;
    // Takes the place of the bar's change handler, so the test counts the notifications itself.
    bar->OnChange = [&](QObject *) { ++changes; };
    form->show();
    QTest::keyClick(bar, Qt::Key_Left);
    EXPECT_EQ(bar->Position(), 95);
    QTest::keyClick(bar, Qt::Key_PageDown);
    EXPECT_EQ(bar->Position(), 93);
    EXPECT_EQ(changes, 2);
    bar->SetPosition(93); // no change, no event
    // The whole run is 100, 95, 93, 100, which makes three changes. Setting 93 again adds none,
    // and 150 is cut to the maximum and counts once.
    bar->SetPosition(150); // clamped
    EXPECT_EQ(bar->Position(), 100);
    EXPECT_EQ(changes, 3);
}

TEST_F(LayoutTest, DraggingTheVolumeBarShowsItsPositionInATipAtItsRight)
{
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    TTrackBar *bar = form->barVolume;
    // QSlider's own way to fill this option is protected, so it is filled by hand from the bar's
    // present state to ask the style where the handle is drawn.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Horizontal;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = option.sliderValue = bar->value();
    const QRect handle = bar->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, bar);
    // The press has to land on the handle itself, as elsewhere on the groove it would not take
    // hold of it.
    QTest::mousePress(bar, Qt::LeftButton, {}, handle.center());
    // The handle starts at the right end, so only a move to the left changes the position; 40
    // pixels stay well within the bar's 153.
    QTest::mouseMove(bar, handle.center() - QPoint(40, 0));
    EXPECT_TRUE(QToolTip::isVisible());
    // Compared with sliderPosition(), which follows the handle during a drag even when value()
    // does not.
    EXPECT_EQ(QToolTip::text(), QString::number(bar->sliderPosition()));
    EXPECT_LT(bar->sliderPosition(), 100);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, handle.center() - QPoint(40, 0));
}

} // namespace
