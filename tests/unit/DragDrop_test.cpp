// The drag-and-drop layer without windows: what a drop's MIME bytes turn into, the
// dropped-file list and its reader, global memory, formats and OLE's external locks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/DragDrop.h"
#include "platform/SysUtils.h"

namespace {

// Splits each UTF-16 unit by hand, low byte first, so the bytes do not depend on the machine's
// byte order. "가" (U+AC00) becomes 00 AC.
QByteArray utf16le(const QString &s, bool bom = false)
{
    QByteArray out;
    if (bom)
        out.append("\xFF\xFE", 2);
    for (QChar c : s) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

// The mirror of utf16le: high byte first, so "가" becomes AC 00 and an ASCII letter starts with a
// zero byte. Here bom has no default, so a call must say whether the mark is there.
QByteArray utf16be(const QString &s, bool bom)
{
    QByteArray out;
    if (bom)
        out.append("\xFE\xFF", 2);
    for (QChar c : s) {
        out.append(char(c.unicode() >> 8));
        out.append(char(c.unicode() & 0xFF));
    }
    return out;
}

// Gives a path of exactly the asked number of UTF-16 units, as long as units is at least 11. For
// 300 the loop fills up to 296 units (7 for "/music/", 289 syllables) and ".mp3" adds the last 4.
// Below 11 the fixed parts alone are already longer.
QString longName(int units)
{
    QString name = QStringLiteral("/music/");
    while (name.size() < units - 4)
        name += QStringLiteral("가");
    return name + QStringLiteral(".mp3");
}

// One drop and what must come of it. The payload's three fields are filled in the order URI list,
// x-moz-url, _NETSCAPE_URL; an empty pair of braces stands for a format the source did not offer.
struct PayloadCase {
    const char *what;
    DragPayload payload;
    QStringList files;
    QString url;
};

} // namespace

TEST(DragDrop, ReadDragPayloadFromRealSourcesShapes)
{
    const QString korean = QStringLiteral("/home/u/음악/노래.mp3");
    // An old CP949 name ("노래" in CP949) that is not UTF-8: it must come back byte for byte.
    const QByteArray cp949 = QByteArray("/m/\xB3\xEB\xB7\xA1.mp3");
    // 300 units is well over the 259 that fit in a 260-unit buffer, so a reader with such a fixed
    // limit would cut the name.
    const QString long300 = longName(300);

    // The files and the url are checked in every case, also when empty, so a link that slips into
    // the file list fails just as a missing file does.
    const std::vector<PayloadCase> cases = {
        {"file manager: CRLF list, escaped blanks, folder",
         {"file:///home/u/Music/a%20b.mp3\r\nfile:///home/u/Music/Folder\r\n", {}, {}},
         {"/home/u/Music/a b.mp3", "/home/u/Music/Folder"},
         {}},
        {"trailing NUL after the last CRLF, no CRLF on the last line",
         {QByteArray("file:///x/1.mp3\r\nfile:///x/2.mp3\0", 32), {}, {}},
         {"/x/1.mp3", "/x/2.mp3"},
         {}},
        {"comment lines, blank lines and LF-only lines",
         {"# copied from the desktop\r\n\r\nfile:///x/a.mp3\n# another\nfile:///x/b.mp3", {}, {}},
         {"/x/a.mp3", "/x/b.mp3"},
         {}},
        {"UTF-8 escaped and unescaped names",
         {"file:///home/u/%EC%9D%8C%EC%95%85/%EB%85%B8%EB%9E%98.mp3\r\nfile:///home/u/음악/노래.mp3\r\n", {}, {}},
         {korean, korean},
         {}},
        {"host forms: localhost, other host, single slash",
         {"file://localhost/a.mp3\r\nfile://elsewhere.example/b.mp3\r\nfile:/c.mp3\r\n", {}, {}},
         {"/a.mp3", "/c.mp3"},
         "file://elsewhere.example/b.mp3"},
        {"escaped #, ?, % and a stray % kept; fragment cut",
         {"file:///x/a%23b%3F.mp3\r\nfile:///x/100%25.mp3\r\nfile:///x/50%.mp3\r\nfile:///x/c.mp3#frag\r\n", {}, {}},
         {"/x/a#b?.mp3", "/x/100%.mp3", "/x/50%.mp3", "/x/c.mp3"},
         {}},
        {"an escaped NUL byte cannot be a name",
         {"file:///x/a%00b.mp3\r\nfile:///x/ok.mp3\r\n", {}, {}},
         {"/x/ok.mp3"},
         {}},
        {"local files and web links in one list: files, then the first link as URL",
         {"https://a.example/1.mp3\r\nfile:///x/a.mp3\r\nhttps://a.example/2.mp3\r\n", {}, {}},
         {"/x/a.mp3"},
         "https://a.example/1.mp3"},
        {"Firefox link: x-moz-url UTF-16LE without BOM wins, title never taken",
         {"https://ko.wikipedia.org/wiki/%EC%9D%8C%EC%95%85",
          utf16le(QStringLiteral("https://ko.wikipedia.org/wiki/음악\n음악 - 위키백과")),
          "https://ko.wikipedia.org/wiki/%EC%9D%8C%EC%95%85\nTitle"},
         {},
         QStringLiteral("https://ko.wikipedia.org/wiki/음악")},
        {"x-moz-url with BOM, CRLF and a trailing NUL",
         {{}, utf16le(QStringLiteral("https://a.example/x?q=1 2\r\nTitle") + QChar(0), true), {}},
         {},
         "https://a.example/x?q=1 2"},
        {"x-moz-url big-endian without BOM",
         {{}, utf16be(QStringLiteral("https://a.example/be\nT"), false), {}},
         {},
         "https://a.example/be"},
        {"x-moz-url big-endian with BOM",
         {{}, utf16be(QStringLiteral("https://a.example/bom\nT"), true), {}},
         {},
         "https://a.example/bom"},
        {"x-moz-url sent as UTF-8",
         {{}, "https://a.example/u8\nTitle", {}},
         {},
         "https://a.example/u8"},
        {"_NETSCAPE_URL alone: first line only",
         {{}, {}, "https://a.example/n.mp3\nA song"},
         {},
         "https://a.example/n.mp3"},
        {"empty x-moz-url line falls back to _NETSCAPE_URL",
         {{}, utf16le(QStringLiteral("\nTitle")), "https://a.example/n\nT"},
         {},
         "https://a.example/n"},
        {"a name longer than 259 units comes whole",
         {"file://" + PathToBytes(long300).toPercentEncoding("/"), {}, {}},
         {long300},
         {}},
        {"nothing offered", {}, {}, {}},
    };
    for (const PayloadCase &c : cases) {
        SCOPED_TRACE(c.what);
        const DragContents got = ReadDragPayload(c.payload);
        EXPECT_EQ(got.files, c.files);
        EXPECT_EQ(got.url, c.url);
    }

    // Lossless for names that are not UTF-8.
    const DragContents old = ReadDragPayload({"file:///m/%B3%EB%B7%A1.mp3\r\nfile:///m/\xB3\xEB\xB7\xA1.mp3\r\n", {}, {}});
    // Stops the test here if the count is wrong, because the next lines index both entries.
    ASSERT_EQ(old.files.size(), 2);
    // The comparison is made on bytes, since this name has no valid UTF-8 reading. The first entry
    // came percent-escaped and the second raw; both must end as the same bytes.
    EXPECT_EQ(PathToBytes(old.files[0]), cp949);
    EXPECT_EQ(PathToBytes(old.files[1]), cp949);
}

// DragQueryFileW is used in three ways: index 0xFFFFFFFF asks for the number of names, a null
// buffer asks for a name's length without its zero, and a real buffer gets the name.
TEST(DragDrop, DroppedFileListReadsNamesWholeOrCutToTheBuffer)
{
    const QString long300 = longName(300);
    const QStringList names = {"/a/song.mp3", long300, QStringLiteral("/a/노래.mp3")};
    HDROP drop = MakeDropFiles(names);
    ASSERT_NE(drop, nullptr);

    EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0), 3u);
    for (UINT i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const UINT len = DragQueryFileW(drop, i, nullptr, 0);
        ASSERT_EQ(len, UINT(names[int(i)].size()));
        // Room for the name and its zero. Filling with 0xFFFF means that the zero found at
        // buffer[len] must have been written by the call.
        std::vector<WCHAR> buffer(len + 1, 0xFFFF);
        EXPECT_EQ(DragQueryFileW(drop, i, buffer.data(), len + 1), len);
        EXPECT_EQ(buffer[len], 0);
        EXPECT_EQ(QString::fromUtf16(buffer.data(), len), names[int(i)]);
    }
    // Out of order and repeated reads give the same names.
    std::vector<WCHAR> buffer(400);
    // "/a/song.mp3" has 11 units; the result does not count the terminating zero.
    EXPECT_EQ(DragQueryFileW(drop, 0, buffer.data(), 400), 11u);
    EXPECT_EQ(QString::fromUtf16(buffer.data()), "/a/song.mp3");

    // A buffer too small gets capacity - 1 units and the zero.
    std::vector<WCHAR> small(260, 0xFFFF);
    // With room for 260 units, 259 of the 300 are copied and the zero goes to index 259. The
    // result is the number copied, not the full length.
    EXPECT_EQ(DragQueryFileW(drop, 1, small.data(), 260), 259u);
    EXPECT_EQ(small[259], 0);
    EXPECT_EQ(QString::fromUtf16(small.data()), long300.left(259));
    // A capacity of 1 leaves room for the zero alone. small[0] still held "/" from the read
    // before, so finding 0 there shows that the call wrote it.
    EXPECT_EQ(DragQueryFileW(drop, 0, small.data(), 1), 0u);
    EXPECT_EQ(small[0], 0);

    // Valid indexes are 0 to 2, so 3 is the first one past the end and gives 0, as does asking a
    // null handle for its count.
    EXPECT_EQ(DragQueryFileW(drop, 3, buffer.data(), 400), 0u);
    EXPECT_EQ(DragQueryFileW(nullptr, 0xFFFFFFFFu, nullptr, 0), 0u);

    // The medium takes over the handle. After ReleaseStgMedium the variable drop still holds the
    // old value and must not be used or freed again.
    STGMEDIUM medium;
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = drop;
    ReleaseStgMedium(&medium); // LeakSanitizer sees whether it is freed
    EXPECT_EQ(medium.hGlobal, nullptr);

    HDROP empty = MakeDropFiles({});
    EXPECT_EQ(DragQueryFileW(empty, 0xFFFFFFFFu, nullptr, 0), 0u);
    GlobalFree(empty);
}

TEST(DragDrop, GlobalMemoryAndFormats)
{
    // GHND asks for movable, zero-filled memory: the pointer has to be fetched with GlobalLock,
    // and the four bytes must read as zero without being written first.
    HGLOBAL block = GlobalAlloc(GHND, 4);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalSize(block), 4u);
    auto *p = static_cast<char *>(GlobalLock(block));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p, 4), std::string(4, '\0'));
    // FALSE is the good result here: the single lock has been undone and the lock count is back at
    // zero.
    EXPECT_EQ(GlobalUnlock(block), FALSE);
    GlobalFree(block);
    EXPECT_EQ(GlobalLock(nullptr), nullptr);

    // Registered formats get numbers from 0xC000 up, apart from the predefined ones. Names are
    // matched without regard to case, so the second spelling must give the same number.
    const UINT url = RegisterClipboardFormatW("UniformResourceLocator");
    EXPECT_GE(url, 0xC000u);
    EXPECT_EQ(RegisterClipboardFormatW("uniformresourcelocator"), url);
    EXPECT_NE(RegisterClipboardFormatW("Some Other Format"), url);
    EXPECT_EQ(RegisterClipboardFormatW(""), 0u);
}

namespace {

// Reports its own destruction through a flag that lives outside it, so a test can ask whether the
// object is gone without touching a dangling pointer. The flag must outlive the object.
class Counted : public TInterfacedObject<IUnknown> {
public:
    explicit Counted(bool *gone) : gone_(gone) {}
    ~Counted() override { *gone_ = true; }

private:
    bool *gone_;
};

} // namespace

TEST(DragDrop, ExternalLocksHoldObjectsUntilUnlockOrOleEnds)
{
    ASSERT_EQ(OleInitialize(nullptr), S_OK) << "OLE must not be running already";
    // S_FALSE still counts as a successful call, so two OleUninitialize calls are needed below to
    // end OLE.
    EXPECT_EQ(OleInitialize(nullptr), S_FALSE);

    bool unlockedGone = false, heldGone = false;
    auto *unlocked = new Counted(&unlockedGone);
    auto *held = new Counted(&heldGone);
    EXPECT_EQ(CoLockObjectExternal(unlocked, TRUE, FALSE), S_OK);
    EXPECT_EQ(CoLockObjectExternal(held, TRUE, FALSE), S_OK);
    EXPECT_EQ(CoLockObjectExternal(held, TRUE, FALSE), S_OK);
    // A new object starts with no references and each lock adds one, so two locks make 2. The test
    // itself holds none.
    EXPECT_EQ(held->RefCount(), 2u);

    void *asUnknown = nullptr;
    EXPECT_EQ(held->QueryInterface(IUnknown::Iid, &asUnknown), S_OK);
    EXPECT_EQ(asUnknown, static_cast<IUnknown *>(held));
    // Gives back the reference that the successful QueryInterface added. Without this, held would
    // outlive the last OleUninitialize and the final check would fail.
    held->Release();
    // Starts as a non-null pointer, so the null checked below must come from the refused
    // QueryInterface.
    void *asTarget = &asUnknown;
    EXPECT_EQ(held->QueryInterface(IDropTarget::Iid, &asTarget), E_NOINTERFACE);
    EXPECT_EQ(asTarget, nullptr);

    // This undoes the one lock, which was the last reference, so the object is deleted inside the
    // call and unlocked dangles afterwards.
    CoLockObjectExternal(unlocked, FALSE, TRUE);
    EXPECT_TRUE(unlockedGone);
    EXPECT_EQ(RegisterDragDrop(nullptr, nullptr), DRAGDROP_E_INVALIDHWND);

    OleUninitialize();
    EXPECT_FALSE(heldGone); // one OleInitialize is still standing
    OleUninitialize();
    EXPECT_TRUE(heldGone);

    // Without OLE nothing is locked.
    bool strayGone = false;
    auto *stray = new Counted(&strayGone);
    // The test takes its own reference because the lock is about to be refused. Release then
    // brings the count from 1 to 0, which shows that the failed call kept no reference.
    stray->AddRef();
    EXPECT_EQ(CoLockObjectExternal(stray, TRUE, FALSE), CO_E_NOTINITIALIZED);
    stray->Release();
    EXPECT_TRUE(strayGone);
}
