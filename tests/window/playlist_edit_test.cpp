// Filling the playlist from dropped names and folder scans, and the Delete key.
#include <QTest>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "FormFixture.h"
#include "TestSupport.h"
#include "platform/SysUtils.h"

namespace {

using testsupport::TempDir;
using testsupport::writeFile;

// GoogleTest builds a new fixture object for each test, so dir starts afresh and files made by one
// test are not met by the next.
class PlaylistEditTest : public FormTest {
protected:
    void drop(QStringList names) { form->QD_Drag1DragDropFile(form->QD_Drag1, names); }
    // Builds the expected name from raw bytes with the form's own conversion, so even a name that
    // is not valid UTF-8, like "\xB0\xA1.mp3" below, can be compared with a playlist entry.
    QString q(const std::string &s) { return BytesToPath(QByteArray::fromStdString(s)); }
    void touch(const std::string &rel) { writeFile(dir / rel, "x"); }
    void mkdir(const std::string &rel) { std::filesystem::create_directories(dir / rel); }
    TempDir dir;
};

TEST_F(PlaylistEditTest, FolderScanIsDepthFirstInNameOrderAndTakesOnlyMp3)
{
    mkdir("Music/Sub");
    // A folder may itself be called x.mp3: it is walked like any other, so its inside.mp3 is
    // listed and the folder is not an entry. The folder "empty" adds nothing.
    mkdir("Music/x.mp3");
    mkdir("Music/empty");
    // Each file holds only "x", so the choice rests on the name and not on the content. The
    // extension counts in any letter case and may be the whole name (".mp3"), while .bak, .mp3x
    // and .wav are left out.
    for (const char *f : {"Music/a.mp3", "Music/Sub/s.mp3", "Music/z.mp3", "Music/A.MP3", "Music/b.Mp3",
                          "Music/.mp3", "Music/.hidden.mp3", "Music/c.mp3.bak", "Music/d.mp3x", "Music/e.wav",
                          "Music/x.mp3/inside.mp3", "Music/B.mp3"})
        touch(f);
    const QString root = q(dir / "Music");
    // Folders are sorted among the files: "SUB" falls between "B.MP3" and "X.MP3", so s.mp3 is
    // expected there and not after the files of the top folder.
    drop({root});
    // Upper-cased names decide; equal ones go by the names as they are ("A" before "a").
    const QStringList expected = {root + "/.hidden.mp3", root + "/.mp3",      root + "/A.MP3",
                                  root + "/a.mp3",       root + "/B.mp3",     root + "/b.Mp3",
                                  root + "/Sub/s.mp3",   root + "/x.mp3/inside.mp3", root + "/z.mp3"};
    EXPECT_EQ(playlist(), expected);

    // The same folder given with a trailing "/" gives the same entries, never a doubled "/".
    form->ListBox1->Items().Clear();
    drop({root + "/"});
    EXPECT_EQ(playlist(), expected);
}

TEST_F(PlaylistEditTest, DroppedNamesThatAreNotFoldersAreAppendedUnchangedInDropOrder)
{
    mkdir("Album");
    touch("Album/t.mp3");
    touch("song.wav");
    mkfifo((dir / "pipe.mp3").c_str(), 0600); // looked at, never opened
    // Longer than the 255 bytes Linux file systems usually allow for one name, so even looking it
    // up fails; it must still be appended.
    const QString longName = QString(4000, u'n');
    // Only Album is a folder, so its track takes its place at index 3 and the other eight names
    // keep their positions. Blanks, a line break, a URL and a missing file are all kept as given.
    const QStringList names = {q(dir / "song.wav"), "https://example.com/x.mp3", q(dir / "missing.mp3"),
                               q(dir / "Album"),   " padded.mp3 ",             "line\nbreak.mp3",
                               q("/tmp/\xB0\xA1.mp3"), longName, q(dir / "pipe.mp3")};
    drop(names);
    const QStringList expected = {names[0], names[1], names[2], q(dir / "Album/t.mp3"), names[4],
                                  names[5], names[6], names[7], names[8]};
    EXPECT_EQ(playlist(), expected);
    // Dropping the folder again lists its track again.
    drop({q(dir / "Album")});
    EXPECT_EQ(playlist().count(q(dir / "Album/t.mp3")), 2);
}

TEST_F(PlaylistEditTest, ALinkBackToAnAncestorIsNotEnteredAgain)
{
    mkdir("Tree/Sub");
    touch("Tree/Sub/t.mp3");
    touch("Tree/u.mp3");
    // The scan is still inside Tree when it meets this link, so following it would walk the same
    // folders over and over.
    std::filesystem::create_directory_symlink(dir / "Tree", dir / "Tree/Sub/loop");
    // Sub is reached by two paths, so t.mp3 is listed twice, each time under the path that led to
    // it. The "loop" inside leads back to Tree from Sub2 as well and is refused there too.
    std::filesystem::create_directory_symlink(dir / "Tree/Sub", dir / "Tree/Sub2");
    drop({q(dir / "Tree")});
    const QString root = q(dir / "Tree");
    // Sub2 is a second way to Sub, not an ancestor: it is scanned; "loop" is not entered.
    EXPECT_EQ(playlist(), QStringList({root + "/Sub/t.mp3", root + "/Sub2/t.mp3", root + "/u.mp3"}));
}

TEST_F(PlaylistEditTest, AFolderThatCannotBeListedAddsNothingAndTheRestGoesOn)
{
    // Root can list a folder whatever its permission bits say, so the check means something only
    // for an ordinary user. When the helper returns true, this process skips the body.
    if (testsupport::rerunAsNobody())
        return;
    mkdir("Locked");
    touch("Locked/l.mp3");
    std::filesystem::permissions(dir / "Locked", std::filesystem::perms::none);
    touch("after.mp3");
    // The locked folder comes first, so finding after.mp3 in the list proves that the failure did
    // not end the drop.
    drop({q(dir / "Locked"), q(dir / "after.mp3")});
    EXPECT_EQ(playlist(), QStringList({q(dir / "after.mp3")}));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(PlaylistEditTest, DeleteRemovesTheSelectedEntryWhateverTheModifiersAndLeavesNoSelection)
{
    form->show();
    drop({"a", "b", "c", "d"});
    TListBox *list = form->ListBox1;
    list->setFocus();

    QTest::keyClick(list, Qt::Key_Delete); // nothing selected: nothing happens
    EXPECT_EQ(playlist().size(), 4);

    // Index 1 is deleted in each round: a b c d becomes a c d, then a d, then a. Three rounds
    // therefore leave just the first entry.
    for (Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier),
                                       Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        list->SetItemIndex(1);
        // Read before the key press, since afterwards index 1 holds the next entry or none.
        const QString doomed = playlist().at(1);
        QTest::keyClick(list, Qt::Key_Delete, mods);
        EXPECT_FALSE(playlist().contains(doomed));
        EXPECT_EQ(list->ItemIndex(), -1);
        QTest::keyClick(list, Qt::Key_Delete); // a second press does nothing
    }
    EXPECT_EQ(playlist(), QStringList({"a"}));

    // Delete in the search results does nothing.
    form->txtFind->SetText("a");
    // The text "a" matches the one entry left, so there is a selected result that the key could
    // have removed.
    form->lstFind->SetItemIndex(0);
    QTest::keyClick(form->lstFind, Qt::Key_Delete);
    EXPECT_EQ(results(), QStringList({"a"}));
}

TEST(SysUtils, NamesOfPathsAndExtensions)
{
    // dir keeps its last "/", so dir followed by name gives the path again in each case. A dot in
    // the folder part is no extension: "/music.d/track" has none.
    struct Case {
        QString path, dir, name, ext;
    } cases[] = {
        {"/music/a.mp3", "/music/", "a.mp3", ".mp3"},
        {"/music.d/track", "/music.d/", "track", ""},
        {"/a/.mp3", "/a/", ".mp3", ".mp3"},
        {"/a/c.mp3.bak", "/a/", "c.mp3.bak", ".bak"},
        {"song", "", "song", ""},
        {"https://host/path/x.mp3", "https://host/path/", "x.mp3", ".mp3"},
        {"/", "/", "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ExtractFilePath(c.path), c.dir) << c.path.toStdString();
        EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path.toStdString();
        EXPECT_EQ(ExtractFileExt(c.path), c.ext) << c.path.toStdString();
    }
    EXPECT_EQ(Trim(QStringLiteral("\t x \n")), "x");
    EXPECT_EQ(Trim(QString::fromUtf16(u"\u00a0x")), QString::fromUtf16(u"\u00a0x")); // only codes up to 32 go
}

TEST(SysUtils, PathBytesRoundTripLosslessly)
{
    // Linux file names are bytes, not text, so sequences that UTF-8 forbids (overlong forms,
    // surrogates, 0xFF) must come back unchanged, or the file could no longer be found by its
    // entry.
    const QByteArray cases[] = {"plain", "\xea\xb0\x80.mp3" /* 가 */, "\xb0\xa1\xb3\xaa.mp3" /* CP949 */,
                                "\xc0\x80 overlong", "\xed\xa0\x80 surrogate", "\xf0\x9f\x8e\xb5 note", "\xff\xfe"};
    for (const QByteArray &bytes : cases)
        EXPECT_EQ(PathToBytes(BytesToPath(bytes)), bytes) << bytes.toHex().toStdString();
    // The round trip alone would also pass with a mapping that escaped each byte; this requires
    // valid UTF-8 to become the real character.
    EXPECT_EQ(BytesToPath("\xea\xb0\x80"), QString::fromUtf16(u"\uac00"));
}

} // namespace
