// The playlist stored in the list file: loaded at start, written back at exit.
#include <filesystem>
#include <sys/stat.h>

#include "FormFixture.h"
#include "platform/SysUtils.h"

namespace {

using namespace testsupport;

// Round-trips the playlist between the form's list box and an ini file in a temporary folder. Each
// test calls bind() to put a TIniFile for that path in FileListIni, then LoadSaveList(0) to load
// or LoadSaveList(1) to save, and compares the list or the file's bytes. bind() must come before
// the first LoadSaveList, or the call would not work on the test's own file.
class ListFileTest : public FormTest {
protected:
    void bind()
    {
        delete FileListIni;
        FileListIni = new TIniFile(QString::fromStdString(path));
    }
    void TearDown() override
    {
        FormTest::TearDown(); // the window's end releases the list-file object
    }
    TempDir dir;
    // Initialised from dir, so it must stay declared after it.
    std::string path = dir / "filelist.ini";
};

TEST_F(ListFileTest, LoadsInFileOrderTrimmedAndSavesNumberedUntrimmed)
{
    // The keys are out of order, one is not a number and one value is empty: entries must follow
    // the lines, not the keys.
    writeFile(path, "[Before]\nx=1\n[ListFiles]\n2=/m/two.mp3\n0=  /m/zero.mp3\t\nname=/m/named.mp3\n3=\n"
                    "9=/m/two.mp3\n[After]\ny=2\n");
    bind();
    form->ListBox1->AddItem("already here", form.get());
    form->LoadSaveList(0);
    EXPECT_EQ(playlist(), QStringList({"already here", "/m/two.mp3", "/m/zero.mp3", "/m/named.mp3", "", "/m/two.mp3"}));

    form->ListBox1->AddItem("  kept as it is  ", form.get());
    form->LoadSaveList(1);
    EXPECT_EQ(readFile(path), QByteArray("[Before]\nx=1\n[ListFiles]\n0=already here\n1=/m/two.mp3\n2=/m/zero.mp3\n"
                                         "3=/m/named.mp3\n4=\n5=/m/two.mp3\n6=  kept as it is  \n[After]\ny=2\n"));

    // Loaded back, the same list (blanks trimmed by the load).
    form->ListBox1->Items().Clear();
    // Loading appends to what the box holds, hence the clearing first; the 7 entries include the
    // empty one.
    form->LoadSaveList(0);
    EXPECT_EQ(playlist().size(), 7);
    EXPECT_EQ(playlist().last(), "kept as it is");
}

TEST_F(ListFileTest, AnEmptyListCreatesNoFileAndEmptiesAnExistingOne)
{
    bind();
    form->LoadSaveList(0);
    form->LoadSaveList(1);
    EXPECT_FALSE(std::filesystem::exists(path));

    // The file appears only after bind(), and the still empty playlist must leave just the section
    // header.
    writeFile(path, "[ListFiles]\n0=/m/a.mp3\n");
    form->LoadSaveList(1);
    EXPECT_EQ(readFile(path), QByteArray("[ListFiles]\n"));
}

TEST_F(ListFileTest, AFailedSaveRaisesWithTheFullPathAndKeepsTheOldFile)
{
    const QByteArray old = "[ListFiles]\n0=/m/old.mp3\n";
    writeFile(path, old);
    chmod(path.c_str(), 0444);
    bind();
    form->ListBox1->AddItem("/m/new.mp3", form.get());
    Application::Guard([&] { form->LoadSaveList(1); });
    EXPECT_EQ(boxTexts(), std::vector<QString>({"Unable to write to " + QString::fromStdString(path) + "."}));
    EXPECT_EQ(readFile(path), old);
}

TEST_F(ListFileTest, ThousandsOfEntriesAndAwkwardNamesComeBackWhole)
{
    bind();
    QStringList entries;
    for (int i = 0; i < 5000; ++i)
        entries << QStringLiteral("/music/%1/track %2.mp3").arg(i % 50).arg(i);
    // A line break, bytes that are not valid UTF-8 and a 3000-character entry must each survive as
    // one entry.
    entries << "/music/line\nbreak.mp3" << BytesToPath("/music/\xb0\xa1.mp3") << QString(3000, u'x');
    for (const QString &e : entries)
        form->ListBox1->AddItem(e, form.get());
    form->LoadSaveList(1);
    form->ListBox1->Items().Clear();
    form->LoadSaveList(0);
    EXPECT_EQ(playlist(), entries);
}

} // namespace
