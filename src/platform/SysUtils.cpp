/*
 * Converts names between UTF-16 text and raw file-system bytes, and builds text helpers, sorted
 * folder listings and a read-only file stream around that. Paths going to the system pass through
 * PathToBytes, names coming back through BytesToPath. FindFirst reads a whole folder into a
 * snapshot and records the folder's identity in g_openListings; FindNext walks the snapshot, and
 * FindClose, or the end of the last record holding it, removes the identity. No lock guards that
 * list, so folder listings must stay on one thread.
 */
#include "platform/SysUtils.h"

namespace {

bool isAscii(const char16_t *p, qsizetype n)
{
    char16_t any = 0;
    for (qsizetype i = 0; i < n; ++i)
        any |= p[i];
    return any < 0x80;
}

bool isAscii(const char *p, qsizetype n)
{
    unsigned char any = 0;
    for (qsizetype i = 0; i < n; ++i)
        any |= static_cast<unsigned char>(p[i]);
    return any < 0x80;
}

} // namespace

QByteArray PathToBytes(const QString &path)
{
    // Most names are plain ASCII: then the bytes are the characters.
    if (isAscii(reinterpret_cast<const char16_t *>(path.constData()), path.size()))
        return path.toLatin1();
    QByteArray out;
    out.reserve(path.size() * 3);
    const char16_t *p = reinterpret_cast<const char16_t *>(path.constData());
    const qsizetype n = path.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = p[i];
        if (c >= 0xDC80 && c <= 0xDCFF) { // a stray byte carried through
            out.append(char(c - 0xDC00));
            continue;
        }
        // A pair must be taken whole, because its low half can look like a stray byte. U+1F480 is
        // D83D DC80: 0x10000 + (0x3D << 10) + 0x80 gives the code point back, and skipping the
        // second unit keeps DC80 from going out as byte 0x80.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD; // a lone surrogate has no UTF-8 form
        }
        if (c < 0x80) {
            out.append(char(c));
        } else if (c < 0x800) {
            out.append(char(0xC0 | (c >> 6)));
            out.append(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.append(char(0xE0 | (c >> 12)));
            out.append(char(0x80 | ((c >> 6) & 0x3F)));
            out.append(char(0x80 | (c & 0x3F)));
        } else {
            out.append(char(0xF0 | (c >> 18)));
            out.append(char(0x80 | ((c >> 12) & 0x3F)));
            out.append(char(0x80 | ((c >> 6) & 0x3F)));
            out.append(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

QString BytesToPath(const QByteArray &bytes)
{
    if (isAscii(bytes.constData(), bytes.size()))
        return QString::fromLatin1(bytes);
    QString out;
    out.reserve(bytes.size());
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = b[i];
        if (c < 0x80) {
            out.append(QChar(char16_t(c)));
            ++i;
            continue;
        }
        // Length and smallest code point of the sequence that this lead byte starts.
        int len = 0;
        // cp starts with the lead byte's payload bits. Continuation bytes, C0, C1 and F5 to FF
        // match no case and leave len at 0, which marks them as stray.
        char32_t cp = 0, min = 0;
        if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; min = 0x80; }
        else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; min = 0x800; }
        else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; min = 0x10000; }
        // The length test guards the loop, so a sequence cut off by the end of the data is not
        // read past it. C3 A9 gives (3 << 6) | 0x29 = U+00E9.
        bool ok = len > 0 && i + len <= n;
        for (int k = 1; ok && k < len; ++k) {
            if ((b[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (b[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not valid UTF-8.
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        // Only this one byte is carried over and decoding resumes at the next, so a valid
        // character after it still survives. The CP949 bytes B0 A1 become DCB0 DCA1, which
        // PathToBytes turns back into B0 A1.
        if (!ok) {
            out.append(QChar(char16_t(0xDC00 + c)));
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            out.append(QChar(char16_t(0xD800 + ((cp - 0x10000) >> 10))));
            out.append(QChar(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF))));
        } else {
            out.append(QChar(char16_t(cp)));
        }
        i += len;
    }
    return out;
}

#include <QDir>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Application.h"

QString Trim(const QString &s)
{
    qsizetype begin = 0, end = s.size();
    while (begin < end && s.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && s.at(end - 1).unicode() <= 32)
        --end;
    return s.mid(begin, end - begin);
}

// Without a slash lastIndexOf gives -1, so the + 1 yields 0: an empty path here and the whole text
// in ExtractFileName.
QString ExtractFilePath(const QString &fileName) { return fileName.left(fileName.lastIndexOf(u'/') + 1); }

QString ExtractFileName(const QString &fileName) { return fileName.mid(fileName.lastIndexOf(u'/') + 1); }

QString ExtractFileExt(const QString &fileName)
{
    // A dot before the last slash belongs to a folder: "a.b/c" has its dot at 1 and its slash at
    // 3, so it has no extension.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0 || dot < fileName.lastIndexOf(u'/'))
        return QString();
    return fileName.mid(dot);
}

QString AnsiLowerCase(const QString &s) { return s.toLower(); }

namespace {

QString shiftAsciiLetters(const QString &s, char16_t from, char16_t to)
{
    QString out = s;
    for (QChar &c : out)
        if (c >= QChar(from) && c <= QChar(char16_t(from + 25)))
            c = QChar(char16_t(c.unicode() - from + to));
    return out;
}

} // namespace

QString UpperCase(const QString &s) { return shiftAsciiLetters(s, u'a', u'A'); }
QString LowerCase(const QString &s) { return shiftAsciiLetters(s, u'A', u'a'); }

int Pos(const QString &sub, const QString &s)
{
    if (sub.isEmpty() || s.isEmpty())
        return 0;
    return int(s.indexOf(sub, 0, Qt::CaseSensitive) + 1);
}

QString IntToStr(int64_t value) { return QString::number(value); }

bool DirectoryExists(const QString &name)
{
    if (name.isEmpty())
        return false;
    struct stat st;
    return stat(PathToBytes(name).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ---- Folder listings -------------------------------------------------------------------

struct TSearchRecListing {
    struct Entry {
        QString name;
        QString sortKey;
        int attr;
    };
    // Filled and sorted by FindFirst; next is the index of the entry that fill hands out next.
    // Later changes in the folder don't reach a walk already under way.
    std::vector<Entry> entries;
    size_t next = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    // True while dev and ino stand in g_openListings; closeListing clears it, so the destructor
    // running after FindClose removes nothing.
    bool open = false;
    ~TSearchRecListing();
};

namespace {

// Identities of the folders whose listings are open: on a recursive walk, the current descent.
std::vector<std::pair<dev_t, ino_t>> g_openListings;

void closeListing(TSearchRecListing &l)
{
    if (!l.open)
        return;
    l.open = false;
    // Searches from the newest entry back. A reverse iterator's base lies one past its element,
    // hence next(it).base() for the erase.
    const auto it = std::find(g_openListings.rbegin(), g_openListings.rend(), std::make_pair(l.dev, l.ino));
    if (it != g_openListings.rend())
        g_openListings.erase(std::next(it).base());
}

bool matchesMask(const QString &name, const QString &pattern)
{
    // "*.*" is handled here because as a plain wildcard it would miss names without a dot.
    if (pattern == QLatin1String("*.*") || pattern == QLatin1String("*"))
        return true;
    return QDir::match(pattern, name);
}

// The caller must have checked that next is below the number of entries.
void fill(TSearchRec &F)
{
    const auto &e = F.FindHandle->entries[F.FindHandle->next++];
    F.Name = e.name;
    F.Attr = e.attr;
}

} // namespace

// A listing left without FindClose (a walk abandoned by an exception) still ends its
// place on the descent when its record goes.
TSearchRecListing::~TSearchRecListing() { closeListing(*this); }

int FindFirst(const QString &mask, int attr, TSearchRec &F)
{
    // Closing first lets a record be reused for the same folder; its own listing would otherwise
    // cause the ELOOP below.
    FindClose(F);
    const QString folder = ExtractFilePath(mask);
    const QString pattern = ExtractFileName(mask);
    const QByteArray folderBytes = PathToBytes(folder.isEmpty() ? QStringLiteral("./") : folder);

    const int fd = open(folderBytes.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat self;
    if (fstat(fd, &self) != 0) {
        const int err = errno;
        close(fd);
        return err;
    }
    if (std::find(g_openListings.begin(), g_openListings.end(), std::make_pair(self.st_dev, self.st_ino)) !=
        g_openListings.end()) {
        close(fd);
        return ELOOP;
    }
    // From here dir owns fd and closedir closes it; only a failed fdopendir leaves it to be closed
    // by hand.
    DIR *dir = fdopendir(fd);
    if (!dir) {
        const int err = errno;
        close(fd);
        return err;
    }

    auto listing = std::make_shared<TSearchRecListing>();
    while (dirent *d = readdir(dir)) {
        const QByteArray nameBytes(d->d_name);
        const QString name = BytesToPath(nameBytes);
        if (!matchesMask(name, pattern))
            continue;
        int a = 0;
        const bool dot = nameBytes == "." || nameBytes == "..";
        // The kernel's entry type saves a stat for plain files and folders; links and
        // unknown types are followed to what they name, as a listing reports them.
        if (dot || d->d_type == DT_DIR) {
            a = faDirectory;
        } else if (d->d_type == DT_REG) {
            a = faArchive;
        } else {
            struct stat st;
            // Flag 0 follows links. A link to a folder gets faDirectory | faSymLink, 0x50; a
            // dangling one fails here and is listed as faArchive | faSymLink, 0x60.
            if (fstatat(fd, d->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode))
                a = faDirectory;
            else
                a = faArchive;
            if (d->d_type == DT_LNK)
                a |= faSymLink;
        }
        if (nameBytes.startsWith('.') && !dot)
            a |= faHidden;
        // attr filters folders only: with 0 they are left out, folder links included, while hidden
        // files and file links are still listed. "." and ".." count as folders, so a recursive
        // caller must skip them itself.
        if ((a & faDirectory) && !(attr & faDirectory))
            continue;
        listing->entries.push_back({name, name.toUpper(), a});
    }
    closedir(dir);
    if (listing->entries.empty())
        return ENOENT;

    std::sort(listing->entries.begin(), listing->entries.end(), [](const auto &x, const auto &y) {
        // "a.mp3" and "A.MP3" share the key "A.MP3"; comparing the names then puts "A.MP3" first
        // and keeps the order fixed.
        const int c = QString::compare(x.sortKey, y.sortKey, Qt::CaseSensitive);
        return c != 0 ? c < 0 : QString::compare(x.name, y.name, Qt::CaseSensitive) < 0;
    });
    listing->dev = self.st_dev;
    listing->ino = self.st_ino;
    listing->open = true;
    // Stays until the listing is closed; reaching the end with FindNext does not release it.
    g_openListings.emplace_back(self.st_dev, self.st_ino);
    F.FindHandle = listing;
    fill(F);
    return 0;
}

int FindNext(TSearchRec &F)
{
    if (!F.FindHandle || F.FindHandle->next >= F.FindHandle->entries.size())
        return ENOENT;
    fill(F);
    return 0;
}

void FindClose(TSearchRec &F)
{
    if (F.FindHandle) {
        closeListing(*F.FindHandle);
        F.FindHandle.reset();
    }
}

// ---- Files -----------------------------------------------------------------------------

QString ExpandFileName(const QString &name)
{
    if (name.isEmpty())
        return QString();
    QString path = name;
    if (!path.startsWith(u'/')) {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd))
            path = BytesToPath(QByteArray(cwd)) + u'/' + path;
    }
    // Resolve "." and ".." by text; a trailing "/" stays.
    const bool trailing = path.endsWith(u'/');
    QStringList parts;
    for (const QString &part : path.split(u'/', Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        // A ".." at the root has nothing to remove and is dropped. From /home/u, "../x/./y/"
        // leaves the parts home, x, y and so gives "/home/x/y/".
        if (part == QLatin1String("..")) {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    QString out = u'/' + parts.join(u'/');
    if (trailing && !parts.isEmpty())
        out += u'/';
    return out;
}

namespace {

[[noreturn]] void raiseOpenError(const QString &fileName, int err)
{
    throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2")
                          .arg(ExpandFileName(fileName), QString::fromLocal8Bit(strerror(err))));
}

} // namespace

TFileStream::TFileStream(const QString &fileName, UINT mode)
{
    (void)mode; // opened for reading; nothing here writes
    if (fileName.isEmpty())
        raiseOpenError(fileName, ENOENT);
    // O_NONBLOCK so that a FIFO or a device never blocks the open; only regular files are read.
    fd_ = open(PathToBytes(fileName).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0)
        raiseOpenError(fileName, errno);
    struct stat st;
    // fstat looks at the opened descriptor, so type and size belong to the file that will be read.
    // A throwing constructor runs no destructor, so the failures from here on close fd_
    // themselves.
    if (fstat(fd_, &st) != 0) {
        const int err = errno;
        close(fd_);
        raiseOpenError(fileName, err);
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd_);
        raiseOpenError(fileName, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    }
    const int flags = fcntl(fd_, F_GETFL);
    fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    size_ = st.st_size;
}

TFileStream::~TFileStream()
{
    if (fd_ >= 0)
        close(fd_);
}

int64_t TFileStream::Read(void *buffer, int64_t count)
{
    // Repeats short reads until count is met. End of file and a read error both stop the loop, so
    // a short count doesn't tell them apart: asking for 10 bytes of a 6-byte file reads 6, then 0,
    // and returns 6.
    int64_t done = 0;
    auto *p = static_cast<char *>(buffer);
    while (done < count) {
        const ssize_t n = read(fd_, p + done, size_t(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}
