/*
 * Checks TIniFile against real files in temporary folders: a test writes exact bytes, reads or
 * saves through the class, then compares keys, values and the file's bytes. The helpers load and
 * save go through a section the way the player does, and most tests build on them. saveFails turns
 * the outcome of a save into a number, which can also serve as the exit code of the child process
 * that runUnprivileged starts for permission checks. Modes are set before such a child runs, and
 * the folder listings at the end of tests catch stray files.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <functional>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport.h"
#include "platform/Application.h"
#include "platform/IniFiles.h"
#include "platform/SysUtils.h"

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

const QString kSection = QStringLiteral("ListFiles");

// Makes a QString from raw bytes in such a way that PathToBytes gives the same bytes back. Plain
// UTF-8 decoding would replace a byte such as FF and lose it.
QString qs(const std::string &s)
{
    return BytesToPath(QByteArray::fromStdString(s));
}

// The two lists run in parallel: values[i] belongs to keys[i]. A key that stands twice in the file
// has two entries.
struct Loaded {
    QStringList keys;
    std::vector<QByteArray> values; // as file bytes, so that stray bytes compare exactly
};

// What the player's load does: the key names, then each key's value.
Loaded load(TIniFile &ini)
{
    Loaded out;
    ini.ReadSection(kSection, out.keys);
    // Values are looked up by name, not by position. For "0=a" and "0=b" the key list is 0, 0 and
    // both lookups find the first line, giving a, a.
    for (const QString &key : out.keys)
        out.values.push_back(PathToBytes(ini.ReadString(kSection, key, QString())));
    return out;
}

// What the player's save does: delete every key the file holds now, write 0..n-1, in one go.
void save(TIniFile &ini, const QStringList &entries)
{
    // The old keys are collected before any change, so the loop below walks a fixed list while the
    // section is emptied.
    QStringList keys;
    ini.ReadSection(kSection, keys);
    ini.BeginUpdate();
    for (const QString &key : keys)
        ini.DeleteKey(kSection, key);
    // Keys are numbered afresh from 0, whatever they were before: the entries b, c become 0=b and
    // 1=c. An empty list writes nothing, so such a save consists of the deletes alone.
    for (qsizetype i = 0; i < entries.size(); ++i)
        ini.WriteString(kSection, QString::number(i), entries[i]);
    ini.EndUpdate();
}

QStringList names(const std::string &dir)
{
    // Hidden and System make dot files and broken links show up too, so a leftover temporary file
    // cannot go unnoticed. QDir sorts by name, which lets callers compare with a fixed list.
    return QDir(QString::fromStdString(dir)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Runs fn in a child process without root's powers over files (as nobody when we are root);
// returns its exit code.
int runUnprivileged(const std::function<int()> &fn)
{
    // The child works on a copy of the memory, so changes fn makes to variables are lost. What
    // reaches the parent is the exit code and what was done to files.
    const pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0) {
            const passwd *nobody = getpwnam("nobody");
            const uid_t uid = nobody ? nobody->pw_uid : 65534;
            const gid_t gid = nobody ? nobody->pw_gid : 65534;
            // The order matters: groups and gid go first, because after setuid the process no
            // longer has the right to change them. Code 100 marks a failed switch, apart from the
            // small numbers fn returns.
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
                _exit(100);
        }
        // _exit skips the exit handlers and the stdio buffers copied from the parent, so the child
        // does not repeat the test program's own ending.
        _exit(fn());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, which no exit code can equal, since those lie between 0
    // and 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// 0 when the save raised "Unable to write to <path>", 1 when it did not raise, 2 for another text.
int saveFails(const std::string &path, const QStringList &entries)
{
    TIniFile ini(QString::fromStdString(path));
    try {
        save(ini, entries);
    } catch (const EIniFileException &e) {
        // The message must match as a whole, path included and without a closing dot.
        return e.Message() == "Unable to write to " + QString::fromStdString(path) ? 0 : 2;
    }
    return 1;
}

} // namespace

struct LoadCase {
    const char *name;
    QByteArray file;
    QStringList keys;
    std::vector<QByteArray> values;
};

TEST(IniFile, LoadsWhatTheFileHolds)
{
    const QByteArray huge(5 * 1024 * 1024, 'x');
    // The first byte is zero, so the length has to come from sizeof, less the literal's own final
    // zero. Measured as a C string it would be empty.
    static const char garbageBytes[] = "\x00\xff\xfe[\x01==\x02\x80\n\x00]\xc3\n";
    const QByteArray garbage(garbageBytes, sizeof garbageBytes - 1);
    const std::vector<LoadCase> cases = {
        {"file order, not number order", "[ListFiles]\n2=c\n0=a\n1=b\n", {"2", "0", "1"}, {"c", "a", "b"}},
        {"keys that are not numbers", "[ListFiles]\nfirst=/a.mp3\nzweite=/b.mp3\n", {"first", "zweite"}, {"/a.mp3", "/b.mp3"}},
        {"empty value", "[ListFiles]\n0=a\n3=\n", {"0", "3"}, {"a", ""}},
        {"duplicate key: listed twice, first value read", "[ListFiles]\n0=a\n0=b\n", {"0", "0"}, {"a", "a"}},
        {"names ignore ASCII case, key blanks trimmed, value untouched",
         "[lISTfILES]\n  Key\t= v  \n", {"Key"}, {" v  "}},
        {"other sections and lines before the first header",
         "0=outside\n[Other]\n0=no\n[ListFiles]\n0=yes\n[More]\n1=no\n", {"0"}, {"yes"}},
        {"lines without = are no keys", "[ListFiles]\njust text\n0=a\n[broken\n", {"0"}, {"a"}},
        {"repeated section headers make one section",
         "[ListFiles]\n0=a\n[Other]\nk=v\n[ListFiles]\n1=b\n", {"0", "1"}, {"a", "b"}},
        {"value after the first =", "[ListFiles]\n0=a=b==c\n", {"0"}, {"a=b==c"}},
        {"CRLF line ends", "[ListFiles]\r\n0=a\r\n1=b\r\n", {"0", "1"}, {"a", "b"}},
        {"byte order mark", "\xEF\xBB\xBF[ListFiles]\n0=a\n", {"0"}, {"a"}},
        {"no final newline", "[ListFiles]\n0=a\n1=b", {"0", "1"}, {"a", "b"}},
        {"bytes that are not UTF-8", "[ListFiles]\n0=/m/\xb0\xa1\xc3.mp3\n\xff=\xfe\n", {qs("0"), qs("\xff")},
         {"/m/\xb0\xa1\xc3.mp3", "\xfe"}},
        {"UTF-8", "[ListFiles]\n0=/음악/노래.mp3\n", {"0"}, {"/음악/노래.mp3"}},
        {"a line of several megabytes", "[ListFiles]\n0=" + huge + "\n1=b\n", {"0", "1"}, {huge, "b"}},
        {"binary garbage", garbage, {}, {}},
        {"garbage, then the section", garbage + "\n[ListFiles]\n0=a\n", {"0"}, {"a"}},
        {"no section", "[Other]\n0=a\n", {}, {}},
        {"empty file", "", {}, {}},
    };
    for (const LoadCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so no case sees the file of the one before.
        TempDir dir;
        writeFile(dir / "filelist.ini", c.file);
        TIniFile ini(QString::fromStdString(dir / "filelist.ini"));
        const Loaded got = load(ini);
        EXPECT_EQ(got.keys, c.keys);
        EXPECT_EQ(got.values, c.values);
        EXPECT_EQ(readFile(dir / "filelist.ini"), c.file); // reading changes nothing
    }
}

TEST(IniFile, NothingToReadGivesNothingAndCreatesNothing)
{
    TempDir dir;
    // A folder at the ini path exists but cannot be read as a file; reading must treat it like a
    // missing file.
    ASSERT_EQ(mkdir((dir / "folder.ini").c_str(), 0755), 0);
    for (const std::string name : {"missing.ini", "folder.ini"}) {
        SCOPED_TRACE(name);
        TIniFile ini(QString::fromStdString(dir / name));
        const Loaded got = load(ini);
        EXPECT_TRUE(got.keys.isEmpty());
        EXPECT_EQ(ini.ReadString(kSection, "0", "default"), "default");
        // Deleting from a file that is not there must pass quietly; an exception here would fail
        // the test.
        ini.DeleteKey(kSection, "0");
        save(ini, {}); // an empty list is no reason to make a file
    }
    EXPECT_EQ(names(dir.path()), QStringList{"folder.ini"});

    // Unreadable: only without root's powers.
    writeFile(dir / "locked.ini", "[ListFiles]\n0=a\n");
    chmod((dir / "locked.ini").c_str(), 0);
    // The child must be able to enter the folder, so that the file's own mode 0 is what stops it
    // and not the path.
    chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(runUnprivileged([&] {
                  TIniFile ini(QString::fromStdString(dir / "locked.ini"));
                  if (!load(ini).keys.isEmpty() || ini.ReadString(kSection, "0", "d") != "d")
                      return 1;
                  // Reading gave nothing, but that must not be taken for an empty file: the save
                  // has to raise. Exit code 0 therefore means that both the read and the save
                  // behaved.
                  return saveFails(dir / "locked.ini", {"new"}); // never overwritten blind
              }),
              0);
    // Mode 0 would also stop the parent when it is not root, so the file is opened up again before
    // its bytes are compared.
    chmod((dir / "locked.ini").c_str(), 0644);
    EXPECT_EQ(readFile(dir / "locked.ini"), "[ListFiles]\n0=a\n");
}

TEST(IniFile, SaveReplacesTheKeysAndKeepsEverythingElseByteForByte)
{
    TempDir dir;
    const std::string path = dir / "filelist.ini";
    writeFile(path, "; top\r\n[Other]\r\nA = 1\r\n\r\n[ListFiles]\r\n2=c\r\nnote\r\n0=a\r\n1=b\r\n\r\n"
                    "[Tail]\r\nz=\xb0\xa1");
    TIniFile ini(QString::fromStdString(path));
    // Deleting 2, 0 and 1 leaves "note" in its place. The new keys go after it but before the
    // blank line that closes the section, with the file's CRLF ends, and the last line still has
    // no line end.
    save(ini, {"p", " q "});
    EXPECT_EQ(readFile(path), "; top\r\n[Other]\r\nA = 1\r\n\r\n[ListFiles]\r\nnote\r\n0=p\r\n1= q \r\n\r\n"
                              "[Tail]\r\nz=\xb0\xa1");

    // Emptied, the header stays; the section of a repeated header ends where the file had it.
    writeFile(path, "[ListFiles]\n0=a\n[X]\nx=1\n[ListFiles]\n1=b\n");
    save(ini, {});
    EXPECT_EQ(readFile(path), "[ListFiles]\n[X]\nx=1\n[ListFiles]\n");
    // With two [ListFiles] headers the new key goes under the second one, where the section ends.
    save(ini, {"a"});
    EXPECT_EQ(readFile(path), "[ListFiles]\n[X]\nx=1\n[ListFiles]\n0=a\n");

    // No file: made with its section. Then each call sees the file as it is at that moment.
    writeFile(path, "[Other]\nk=v");
    // The file has other content but no [ListFiles], and its last line is unfinished. The line
    // must be ended before the new header is added, or the header would be glued to "k=v".
    save(ini, {"one"});
    EXPECT_EQ(readFile(path), "[Other]\nk=v\n[ListFiles]\n0=one\n");
    // The file is changed behind the back of the same ini object, so the next read shows that it
    // does not answer from an earlier copy.
    writeFile(path, "[listfiles]\nKey=old\n");
    EXPECT_EQ(ini.ReadString(kSection, "KEY", ""), "old");
    // Found without regard to case, the key and header keep the file's spelling, "Key" and
    // "[listfiles]"; the value alone changes.
    ini.WriteString("LISTFILES", "key", "new");
    EXPECT_EQ(readFile(path), "[listfiles]\nKey=new\n");
    ini.DeleteKey(kSection, "Key");
    EXPECT_EQ(readFile(path), "[listfiles]\n");
    EXPECT_EQ(names(dir.path()), QStringList{"filelist.ini"});
}

TEST(IniFile, ThousandsOfEntriesRoundTripExactly)
{
    QStringList entries;
    for (int i = 0; i < 5000; ++i)
        entries.append(QStringLiteral("/music/%1/track %2.mp3").arg(i % 37).arg(i));
    entries[10] = "";
    entries[11] = entries[12];                      // duplicates
    entries[13] = "  blanks around  ";
    entries[14] = qs("/m/\xb0\xa1\xff.mp3");        // a CP949 name
    entries[15] = QString(3000, QChar(u'가'));       // longer than 2047 characters
    // Values with line breaks must be escaped to stay on one line. The next entries hold real
    // breaks next to typed backslashes, so a typed \n must not come back as a break.
    entries[16] = "line\nbreak";
    entries[17] = "cr\rlf\r\nand \\n, \\r, \\\\";
    entries[18] = "\\:looks escaped";
    entries[19] = "\\";
    // Written as "20==[ListFiles]": the split is at the first "=", and header text inside a value
    // must not start a section.
    entries[20] = "=[ListFiles]";
    entries[21] = "\n";

    TempDir dir;
    const QString path = QString::fromStdString(dir / "filelist.ini");
    {
        TIniFile ini(path);
        save(ini, entries);
    }
    const QByteArray bytes = readFile(dir / "filelist.ini");
    // 5000 entries and the header line make 5001 line ends; one unescaped break would raise the
    // count.
    EXPECT_EQ(bytes.count('\n'), entries.size() + 1); // one line per entry: breaks never leak out
    EXPECT_TRUE(bytes.contains("\n14=/m/\xb0\xa1\xff.mp3\n"));
    EXPECT_TRUE(bytes.contains("\n13=  blanks around  \n"));

    TIniFile ini(path);
    QStringList keys;
    ini.ReadSection(kSection, keys);
    ASSERT_EQ(keys.size(), entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        ASSERT_EQ(keys[i], QString::number(i));
        // The default "?" differs from all the entries, so a key that is not found cannot pass for
        // the empty entry 10.
        ASSERT_EQ(ini.ReadString(kSection, keys[i], "?"), entries[i]) << "entry " << i;
    }
    // Saving what was loaded writes the same bytes again.
    save(ini, entries);
    EXPECT_EQ(readFile(dir / "filelist.ini"), bytes);
    EXPECT_EQ(names(dir.path()), QStringList{"filelist.ini"}); // no temporary file left
}

TEST(IniFile, FailedSaveRaisesAndLeavesTheOldFile)
{
    const QByteArray old = "[ListFiles]\n0=old\n";
    TempDir dir;
    chmod(dir.path().c_str(), 0755);

    // A read-only list file is not replaced, even by root.
    const std::string readOnly = dir / "readonly.ini";
    writeFile(readOnly, old);
    // Root may write to a 0444 file, so when the tests run as root the system itself would not
    // refuse; the class has to respect the mode.
    chmod(readOnly.c_str(), 0444);
    EXPECT_EQ(saveFails(readOnly, {"new"}), 0);
    // An empty list still has the old key 0 to delete, so there is a change to write and the
    // failure must be raised.
    EXPECT_EQ(saveFails(readOnly, {}), 0);
    {
        TIniFile ini(QString::fromStdString(readOnly));
        ini.DeleteKey(kSection, "0"); // not reported
        EXPECT_THROW(ini.WriteString(kSection, "0", "new"), EIniFileException);
    }
    EXPECT_EQ(readFile(readOnly), old);

    // A folder in the file's place, and a folder that does not exist.
    ASSERT_EQ(mkdir((dir / "folder.ini").c_str(), 0755), 0);
    EXPECT_EQ(saveFails(dir / "folder.ini", {"new"}), 0);
    EXPECT_EQ(saveFails(dir / "missing/filelist.ini", {"new"}), 0);

    // Names that cannot be stored are refused rather than written as something else.
    {
        TIniFile ini(QString::fromStdString(dir / "names.ini"));
        // Written out, "a=b" would read back as key a with value "b=v", a line break would split
        // the line in two, and "[a]" looks like a section header.
        for (const char *ident : {"a=b", "a\nb", "[a]"})
            EXPECT_THROW(ini.WriteString(kSection, ident, "v"), EIniFileException) << ident;
        EXPECT_THROW(ini.WriteString("a]b", "0", "v"), EIniFileException);
    }

    // A folder that may not be written: no file cannot be made; a writable file is rewritten in place.
    const std::string locked = dir / "locked";
    ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
    // The old entry is longer than the new one on purpose: a rewrite in place that did not shorten
    // the file would leave its tail behind.
    writeFile(locked + "/inplace.ini", "[Other]\nk=v\n[ListFiles]\n0=a somewhat longer old entry\n");
    chmod((locked + "/inplace.ini").c_str(), 0666);
    struct stat before;
    stat((locked + "/inplace.ini").c_str(), &before);
    // Without write permission on the folder, no file can be created or renamed in it, so neither
    // a new list nor a temporary copy is possible.
    chmod(locked.c_str(), 0555);
    EXPECT_EQ(runUnprivileged([&] { return saveFails(locked + "/filelist.ini", {"new"}); }), 0);
    EXPECT_EQ(runUnprivileged([&] {
                  TIniFile ini(QString::fromStdString(locked + "/inplace.ini"));
                  save(ini, {"n"});
                  return 0;
              }),
              0);
    chmod(locked.c_str(), 0755);
    EXPECT_EQ(names(locked), QStringList{"inplace.ini"});
    EXPECT_EQ(readFile(locked + "/inplace.ini"), "[Other]\nk=v\n[ListFiles]\n0=n\n");
    struct stat after;
    stat((locked + "/inplace.ini").c_str(), &after);
    // The same inode number shows that the contents were rewritten and no new file took the old
    // one's place.
    EXPECT_EQ(after.st_ino, before.st_ino);

    // No names.ini and no "missing" folder: the refused saves left nothing behind.
    EXPECT_EQ(names(dir.path()), (QStringList{"folder.ini", "locked", "readonly.ini"}));
}

TEST(IniFile, SaveGoesThroughALinkAndKeepsPermissions)
{
    TempDir dir;
    ASSERT_EQ(mkdir((dir / "real").c_str(), 0755), 0);
    const std::string target = dir / "real/list.ini";
    writeFile(target, "[ListFiles]\n0=a\n");
    // 0604 is a mode that a newly made file would hardly get by default, so finding it after the
    // save means that it was kept.
    chmod(target.c_str(), 0604);
    // The link's target is relative and counts from the link's own folder, not from the working
    // directory, so the save has to resolve it that way.
    ASSERT_EQ(symlink("real/list.ini", (dir / "filelist.ini").c_str()), 0);

    TIniFile ini(QString::fromStdString(dir / "filelist.ini"));
    save(ini, {"b", "c"});

    struct stat st;
    // lstat looks at the link itself and shows that it was not replaced by a plain file; the stat
    // below follows it to the target.
    ASSERT_EQ(lstat((dir / "filelist.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readFile(target), "[ListFiles]\n0=b\n1=c\n");
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(names(dir / "real"), QStringList{"list.ini"});
}
