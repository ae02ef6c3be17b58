// The search box, its results, the Hangul initials and the hidden test button.
#include <QInputMethodEvent>
#include <QTest>

#include "FormFixture.h"

namespace {

class SearchTest : public FormTest {
protected:
    // Fills the playlist without the drop handler, so the entries need not exist on disk.
    void add(const QStringList &entries)
    {
        for (const QString &e : entries)
            form->ListBox1->AddItem(e, form.get());
    }
    // Setting the text runs the search before the call returns, so results() can be read straight
    // after.
    void type(const QString &text) { form->txtFind->SetText(text); }
};

TEST_F(SearchTest, LooksForTheTextInTheNamePartOnlyCaseSensitively)
{
    // "/m/b.mp3" is in twice on purpose: both copies must be found, each at its own place in
    // playlist order.
    add({"/m/A.MP3", "/m/b.mp3", "/Jazz/a.mp3", "/m/Love Song.mp3", "/m/가나.mp3", "/m/ x.mp3", "/m/b.mp3",
         "https://host/mp3/stream", "/m/ㄱ.mp3"});
    struct Case {
        QString text;
        QStringList expected;
    } cases[] = {
        {"mp3", {"/m/b.mp3", "/Jazz/a.mp3", "/m/Love Song.mp3", "/m/가나.mp3", "/m/ x.mp3", "/m/b.mp3", "/m/ㄱ.mp3"}},
        {"MP3", {"/m/A.MP3"}},
        {"love", {}},
        {"Love", {"/m/Love Song.mp3"}},
        {"Jazz", {}},
        {"a.m", {"/Jazz/a.mp3"}},
        {" x", {"/m/ x.mp3"}},
        {"ㄱ", {"/m/ㄱ.mp3"}}, // a jamo finds itself, never the syllable 가
        {"가", {"/m/가나.mp3"}},
        {"stream", {"https://host/mp3/stream"}},
        {"host", {}}, // a URL's name part is what follows its last "/"
        {"", {}},
    };
    // All cases share one search box, and the search runs only on a change of text, so
    // neighbouring cases must have different texts.
    for (const Case &c : cases) {
        type(c.text);
        EXPECT_EQ(results(), c.expected) << c.text.toStdString();
    }
}

TEST_F(SearchTest, ResultsChangeOnlyWhenTheTextChanges)
{
    add({"/m/one.mp3"});
    type("one");
    // This entry also contains "one", yet the results stay as they were: adding to the playlist
    // does not repeat the search. Nor does clearing it, below.
    form->ListBox1->AddItem("/m/one more.mp3", form.get());
    EXPECT_EQ(results(), QStringList({"/m/one.mp3"}));
    form->cmdClsClick(form.get());
    EXPECT_EQ(results(), QStringList({"/m/one.mp3"}));
    type("one"); // the same text raises nothing
    EXPECT_EQ(results(), QStringList({"/m/one.mp3"}));
    // "on" would match both earlier entries, but the playlist is empty by now, so the new search
    // finds nothing.
    type("on");
    EXPECT_TRUE(results().isEmpty());
}

TEST_F(SearchTest, TextComposedByAnInputMethodIsSearchedOnceCommitted)
{
    add({"/m/노래.mp3", "/m/노을.mp3"});
    form->show();
    form->txtFind->setFocus();
    // While a syllable is being composed the box holds no text yet; the search follows the
    // text that the box holds.
    QInputMethodEvent composing(QStringLiteral("ㄴ"), {});
    QCoreApplication::sendEvent(form->txtFind, &composing);
    EXPECT_TRUE(results().isEmpty());
    QInputMethodEvent committed;
    // Both names contain this syllable, so both are found; the second commit makes the text "노래"
    // and leaves one.
    committed.setCommitString(QStringLiteral("노"));
    QCoreApplication::sendEvent(form->txtFind, &committed);
    EXPECT_EQ(form->txtFind->Text(), "노");
    EXPECT_EQ(results(), QStringList({"/m/노래.mp3", "/m/노을.mp3"}));
    QInputMethodEvent more;
    more.setCommitString(QStringLiteral("래"));
    QCoreApplication::sendEvent(form->txtFind, &more);
    EXPECT_EQ(results(), QStringList({"/m/노래.mp3"}));
}

TEST_F(SearchTest, DoubleClickWithNoResultSelectedReportsTheIndexAndChangesNothing)
{
    add({"/m/a.mp3"});
    type("a");
    form->show();
    // A marker: an attempt to play something would replace it.
    form->Label1->SetCaption("before");
    // A list view gets its mouse events through its viewport. The single result sits at the top,
    // so a point 100 pixels down hits no row and the index stays -1.
    QTest::mouseDClick(form->lstFind->viewport(), Qt::LeftButton, {}, QPoint(300, 100)); // blank space
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "List index out of bounds (-1)");
    EXPECT_EQ(boxes[0].kind, Application::BoxKind::Error);
    EXPECT_EQ(boxes[0].caption, "Tavik's MP3 Player");
    EXPECT_EQ(form->Label1->Caption(), "before");
}

TEST(HangulInitials, FoldsOnlyPrecomposedSyllables)
{
    // No form fixture is used here, so the unit's set-up is called by hand before the folding and
    // the jamo tables are used.
    Unit1Initialization();
    // Unicode orders syllables by initial, with 21 * 28 = 588 for each. 힣 is 0xD7A3 - 0xAC00 =
    // 11171, and 11171 / 588 gives 18, the last of the 19 initials, ㅎ. 0xABFF and 0xD7A4 lie just
    // outside the block and stay as they are.
    struct Case {
        QString in, out;
    } cases[] = {
        {"", ""},
        {"가", "ㄱ"},
        {"각", "ㄱ"},
        {"깎", "ㄲ"},
        {"힣", "ㅎ"},
        {"검색", "ㄱㅅ"},
        {"MP3 노래", "MP3 ㄴㄹ"},
        {"전화하지마", "ㅈㅎㅎㅈㅁ"},
        {QString(QChar(0xABFF)) + QChar(0xD7A4), QString(QChar(0xABFF)) + QChar(0xD7A4)},
        {QString(QChar(0xD83C)) + QChar(0xDFB5), QString(QChar(0xD83C)) + QChar(0xDFB5)}, // a surrogate pair
        {"ㄱㅏ", "ㄱㅏ"},
    };
    for (const Case &c : cases) {
        const QString folded = HangulInitials(c.in);
        EXPECT_EQ(folded, c.out) << c.in.toStdString();
        // One character replaces one character, so positions in the folded text match those in the
        // input.
        EXPECT_EQ(folded.size(), c.in.size());
    }
    EXPECT_EQ(InitialJamo.size(), 19);
    EXPECT_EQ(MedialJamo.size(), 21);
    // 27 final consonants and, at index 0, a blank for a syllable without one; 19 * 21 * 28 gives
    // the 11172 syllables of the block.
    EXPECT_EQ(FinalJamo.size(), 28);
    EXPECT_EQ(FinalJamo.at(0), u' ');
}

TEST_F(SearchTest, HiddenButtonRewritesTheSearchOrEmptiesTheLabel)
{
    const QString replaced = "ㅇㅇㅊㄹ요있네~";
    // The entry contains the replacement text, so a hit appears only if the rewrite also sets off
    // a search.
    add({"/m/" + replaced + ".mp3"});
    struct Case {
        QString text;
        bool rewrites;
    } cases[] = {{"ㅎㅎ", true}, {"ㅈㅎㅎㅈㅁ", true}, {"ㅁ", true}, {"", false}, {"전화", false}, {replaced, false}};
    // The last case shows that the replacement is not rewritten again: pressing the button on it
    // empties the label.
    for (const Case &c : cases) {
        type(c.text);
        form->Label1->SetCaption("status");
        form->Button1Click(form->Button1);
        if (c.rewrites) {
            EXPECT_EQ(form->txtFind->Text(), replaced) << c.text.toStdString();
            EXPECT_EQ(results(), QStringList({"/m/" + replaced + ".mp3"})); // the search ran
            EXPECT_EQ(form->Label1->Caption(), "status");
        } else {
            EXPECT_EQ(form->txtFind->Text(), c.text);
            EXPECT_EQ(form->Label1->Caption(), "");
        }
    }
    EXPECT_FALSE(form->Button1->isVisible());
}

} // namespace
