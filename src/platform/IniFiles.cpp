#include "platform/IniFiles.h"

#include <QByteArrayView>
#include <QHash>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Application.h"
#include "platform/SysUtils.h"

namespace {

enum class Eol : unsigned char { None, Lf, CrLf };

QByteArrayView eolBytes(Eol eol)
{
    switch (eol) {
    case Eol::Lf: return "\n";
    case Eol::CrLf: return "\r\n";
    case Eol::None: break;
    }
    return {};
}

// One line of the file. Lines read from the file point into the file's bytes; lines added
// or changed here carry their own text.
struct Line {
    qsizetype start = 0;
    qsizetype length = 0;
    QByteArray own;
    bool owned = false;
    bool live = true;
    Eol eol = Eol::Lf;
    // Key lines only: the trimmed key and where the value begins (just after the "=").
    qsizetype keyStart = 0;
    qsizetype keyLength = 0;
    qsizetype valueStart = -1;
};

// The lines of one key name, first to last; deletes always take the first live one, so the
// live lines are exactly those from head on.
struct KeySlots {
    // Nearly every key has one line: it is kept inline, further ones in `more`.
    struct Lines {
        int first = -1;
        std::vector<int> more;
        void push_back(int line)
        {
            if (first < 0)
                first = line;
            else
                more.push_back(line);
        }
        size_t size() const { return first < 0 ? 0 : 1 + more.size(); }
        int operator[](size_t i) const { return i == 0 ? first : more[i - 1]; }
    } lines;
    size_t head = 0;
};

struct Section {
    QByteArray name;
    int anchorLine = -1; // last non-blank line of the section in the file: additions go after it
    int headerLine = -1; // for a section created here: its header line
    std::vector<int> keyLines; // every key line, in file order (dead ones included)
    // The keys are exactly "0", "1", ... in file order, as a save writes them, and nothing
    // was changed: then a key is found by its number and `keys` is not needed.
    bool numbered = true;
    bool indexed = false; // `keys` has been built
    std::vector<int> tail;     // lines added at the end of the section
    QHash<QByteArray, KeySlots> keys;
};

bool isBlank(char c)
{
    return uchar(c) <= 0x20;
}

QByteArrayView trimmed(QByteArrayView v)
{
    qsizetype b = 0, e = v.size();
    while (b < e && isBlank(v[b]))
        ++b;
    while (e > b && isBlank(v[e - 1]))
        --e;
    return v.sliced(b, e - b);
}

// Names compare case-insensitively for ASCII letters only, as the Windows profile functions do.
QByteArray folded(QByteArrayView v)
{
    QByteArray out(v.data(), v.size());
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

// Names equal but for the case of ASCII letters.
bool sameName(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// The number a key names when it is written as a save writes numbers ("0", "17", no sign, no
// leading zero), or -1.
qsizetype decimalValue(QByteArrayView v)
{
    if (v.isEmpty() || v.size() > 12 || (v.size() > 1 && v[0] == '0'))
        return -1;
    qsizetype n = 0;
    for (char c : v) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

// The folded name for a lookup, or for a key whose text outlives the table: a name with no
// capital letter (keys are numbers) is used where it stands, without a copy.
QByteArray foldedView(QByteArrayView v)
{
    for (char c : v)
        if (c >= 'A' && c <= 'Z')
            return folded(v);
    return QByteArray::fromRawData(v.data(), v.size());
}

constexpr QByteArrayView kMarker = "\\:";

// Values that could break the line structure (or that look like the escaped form) are stored
// escaped behind the marker; every other value is stored as it is.
QByteArray encodeValue(const QByteArray &v)
{
    if (!v.contains('\r') && !v.contains('\n') && !v.startsWith(kMarker))
        return v;
    QByteArray out(kMarker.data(), kMarker.size());
    out.reserve(v.size() + 16);
    for (char c : v) {
        if (c == '\\')
            out.append("\\\\");
        else if (c == '\r')
            out.append("\\r");
        else if (c == '\n')
            out.append("\\n");
        else
            out.append(c);
    }
    return out;
}

// The plain form comes back without a copy: the result is read at once, while `v` still stands.
QByteArray decodeValue(QByteArrayView v)
{
    if (!v.startsWith(kMarker))
        return QByteArray::fromRawData(v.data(), v.size());
    QByteArray out;
    out.reserve(v.size());
    for (qsizetype i = kMarker.size(); i < v.size(); ++i) {
        const char c = v[i];
        if (c != '\\' || i + 1 == v.size()) {
            out.append(c);
            continue;
        }
        const char n = v[++i];
        if (n == '\\')
            out.append('\\');
        else if (n == 'r')
            out.append('\r');
        else if (n == 'n')
            out.append('\n');
        else
            out.append(c).append(n); // not one of ours: kept as written
    }
    return out;
}

struct FileId {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};

    static FileId of(const struct stat &st)
    {
        return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    }
    bool operator==(const FileId &o) const
    {
        if (exists != o.exists)
            return false;
        return !exists
            || (dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec
                && mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec
                && ctime.tv_nsec == o.ctime.tv_nsec);
    }
};

FileId statId(const QByteArray &path)
{
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        return {};
    return FileId::of(st);
}

// --- Writing files -------------------------------------------------------------------

bool writeAll(int fd, const QByteArray &bytes, off_t offset)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::pwrite(fd, p, size_t(left), offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
        offset += n;
    }
    return true;
}

QByteArray folderOf(const QByteArray &path) // with its closing "/", or empty
{
    return path.left(path.lastIndexOf('/') + 1);
}

// The file that a save must replace: a symbolic link is followed to its final target, so
// the link itself stays and the target gets the new text.
QByteArray resolveLinks(QByteArray path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        QByteArray link(4096, '\0');
        const ssize_t n = ::readlink(path.constData(), link.data(), size_t(link.size()));
        if (n <= 0 || n >= link.size())
            return path;
        link.truncate(n);
        path = link.startsWith('/') ? link : folderOf(path) + link;
    }
    return path;
}

int createTemp(const QByteArray &target, QByteArray &tempPath)
{
    static std::mt19937_64 random{std::random_device{}()};
    const QByteArray base = target.mid(target.lastIndexOf('/') + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = folderOf(target) + '.' + base + ".tmp-"
            + QByteArray::number(quint64(random()), 36);
        // 0666 so that a file made here gets the usual rights under the umask.
        const int fd = ::open(tempPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// For a file that may be written but whose folder may not: the old text is overwritten and
// cut to the new length. Room for a longer text is claimed first, so that a full disk fails
// before anything is changed.
bool rewriteInPlace(const QByteArray &target, const QByteArray &bytes)
{
    const int fd = ::open(target.constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok && bytes.size() > st.st_size) {
        // Only a real lack of room stops us; a file system without the call is written as is.
        const int rc = ::posix_fallocate(fd, 0, off_t(bytes.size()));
        ok = rc != ENOSPC && rc != EDQUOT;
    }
    ok = ok && writeAll(fd, bytes, 0) && ::ftruncate(fd, off_t(bytes.size())) == 0 && ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

bool saveFile(const QByteArray &path, const QByteArray &bytes)
{
    const QByteArray target = resolveLinks(path);
    struct stat st;
    const bool exists = ::stat(target.constData(), &st) == 0;
    if (exists) {
        if (!S_ISREG(st.st_mode))
            return false;
        // The mode bits are looked at directly as well, because root may write anything:
        // a list file without write rights is never replaced.
        if ((st.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
            return false;
    }

    QByteArray tempPath;
    const int fd = createTemp(target, tempPath);
    if (fd < 0)
        return exists && rewriteInPlace(target, bytes);

    bool ok = true;
    if (exists) {
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
            // Only root may give a file away; anyone else keeps the file as their own.
        }
        ok = ::fchmod(fd, st.st_mode & 07777) == 0;
    }
    ok = ok && writeAll(fd, bytes, 0) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(tempPath.constData(), target.constData()) == 0) {
        // The rename itself reaches the disk with the folder.
        const int dir = ::open(folderOf(target).isEmpty() ? "." : folderOf(target).constData(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        return true;
    }
    ::unlink(tempPath.constData());
    // A file that cannot be renamed over (a mount point, say) may still be written in place.
    return ok && exists && rewriteInPlace(target, bytes);
}

// The message names the file by its full path.
EIniFileException writeError(const QString &fileName)
{
    return EIniFileException(QStringLiteral("Unable to write to %1").arg(ExpandFileName(fileName)));
}

} // namespace

// --- The file in memory ----------------------------------------------------------------

struct TIniFile::Document {
    FileId id;
    bool readable = true; // false: the file exists but its text could not be read
    bool dirty = false;
    QByteArray raw;
    QByteArray bom;
    std::vector<Line> lines;
    int originalCount = 0;
    Eol newEol = Eol::Lf;
    std::vector<Section> sections;
    QHash<QByteArray, int> sectionIndex;
    int lastSection = -1; // the section the last lookup found
    // (slot, section): the section's added lines go after the first `slot` lines of the file.
    std::vector<std::pair<int, int>> anchors;

    QByteArrayView text(const Line &l) const
    {
        return l.owned ? QByteArrayView(l.own) : QByteArrayView(raw).sliced(l.start, l.length);
    }
    QByteArrayView key(const Line &l) const { return text(l).sliced(l.keyStart, l.keyLength); }
    QByteArrayView value(const Line &l) const { return text(l).sliced(l.valueStart); }

    void parse();
    int addLine(QByteArray text);
    void classify(int index, int &section);
    Section *findSection(QByteArrayView name);
    KeySlots *findKey(Section &s, QByteArrayView ident);
    void index(Section &s);
    const Line *valueLine(Section &s, QByteArrayView ident);
    QByteArray serialize() const;
};

void TIniFile::Document::parse()
{
    qsizetype pos = 0;
    if (raw.startsWith("\xEF\xBB\xBF")) {
        bom = raw.left(3);
        pos = 3;
    }
    const qsizetype size = raw.size();
    // memchr finds the line ends far faster than a byte-by-byte count.
    size_t lineCount = 1;
    for (const char *p = raw.constData(), *end = p + raw.size();
         (p = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)))) != nullptr; ++p)
        ++lineCount;
    lines.reserve(lineCount);
    int section = -1;
    while (pos < size) {
        const qsizetype nl = raw.indexOf('\n', pos);
        qsizetype end = nl < 0 ? size : nl;
        Line line;
        line.eol = nl < 0 ? Eol::None : Eol::Lf;
        if (nl >= 0 && end > pos && raw.at(end - 1) == '\r') {
            line.eol = Eol::CrLf;
            --end;
        }
        line.start = pos;
        line.length = end - pos;
        lines.push_back(line);
        classify(int(lines.size()) - 1, section);
        pos = nl < 0 ? size : nl + 1;
    }
    originalCount = int(lines.size());
    if (!lines.empty() && lines.front().eol == Eol::CrLf)
        newEol = Eol::CrLf;
    for (size_t i = 0; i < sections.size(); ++i)
        anchors.emplace_back(sections[i].anchorLine + 1, int(i));
    std::stable_sort(anchors.begin(), anchors.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
}

// Sorts one line into header, key line or other line of the current section.
void TIniFile::Document::classify(int index, int &section)
{
    Line &line = lines[size_t(index)];
    const QByteArrayView t = text(line);
    const QByteArrayView body = trimmed(t);
    if (body.isEmpty())
        return;
    if (body.startsWith('[')) {
        const qsizetype close = body.indexOf(']');
        if (close > 0) {
            const QByteArray name = folded(trimmed(body.sliced(1, close - 1)));
            auto it = sectionIndex.constFind(name);
            if (it == sectionIndex.constEnd()) {
                Section s;
                s.name = trimmed(body.sliced(1, close - 1)).toByteArray();
                sections.push_back(std::move(s));
                it = sectionIndex.insert(name, int(sections.size()) - 1);
            }
            section = it.value();
            sections[size_t(section)].anchorLine = index;
            return;
        }
    }
    if (section < 0)
        return;
    Section &s = sections[size_t(section)];
    s.anchorLine = index;
    const qsizetype eq = t.indexOf('=');
    if (eq < 0)
        return;
    const QByteArrayView k = trimmed(t.first(eq));
    line.keyStart = k.isEmpty() ? 0 : k.data() - t.data();
    line.keyLength = k.size();
    line.valueStart = eq + 1;
    if (s.numbered && decimalValue(k) != qsizetype(s.keyLines.size()))
        s.numbered = false;
    s.keyLines.push_back(index);
}

// The table of key names, built when a lookup first needs it.
void TIniFile::Document::index(Section &s)
{
    if (s.indexed)
        return;
    s.indexed = true;
    s.keys.reserve(qsizetype(s.keyLines.size()));
    // Until now only lines read from the file are key lines: their text lies in `raw`, which
    // is never changed once read, so the table can point into it.
    for (int i : s.keyLines)
        s.keys[foldedView(key(lines[size_t(i)]))].lines.push_back(i);
}

const Line *TIniFile::Document::valueLine(Section &s, QByteArrayView ident)
{
    if (s.numbered) {
        const qsizetype n = decimalValue(trimmed(ident));
        if (n < 0 || n >= qsizetype(s.keyLines.size()))
            return nullptr;
        return &lines[size_t(s.keyLines[size_t(n)])];
    }
    const KeySlots *k = findKey(s, ident);
    return k ? &lines[size_t(k->lines[k->head])] : nullptr;
}

int TIniFile::Document::addLine(QByteArray text)
{
    Line line;
    line.own = std::move(text);
    line.owned = true;
    line.length = line.own.size();
    line.eol = newEol;
    lines.push_back(std::move(line));
    return int(lines.size()) - 1;
}

Section *TIniFile::Document::findSection(QByteArrayView name)
{
    // A load or save asks for the same section again and again: the last one found is
    // tried first, without folding a copy of the name.
    const QByteArrayView wanted = trimmed(name);
    if (lastSection >= 0 && sameName(sections[size_t(lastSection)].name, wanted))
        return &sections[size_t(lastSection)];
    const auto it = sectionIndex.constFind(foldedView(wanted));
    if (it == sectionIndex.constEnd())
        return nullptr;
    lastSection = it.value();
    return &sections[size_t(lastSection)];
}

KeySlots *TIniFile::Document::findKey(Section &s, QByteArrayView ident)
{
    index(s);
    const auto it = s.keys.find(foldedView(trimmed(ident)));
    if (it == s.keys.end() || it->head >= it->lines.size())
        return nullptr;
    return &it.value();
}

QByteArray TIniFile::Document::serialize() const
{
    QByteArray out;
    out.reserve(raw.size() + raw.size() / 4 + 4096);
    out.append(bom);
    bool needEol = false; // the line before had no line end of its own
    const auto put = [&](const Line &l) {
        if (!l.live)
            return;
        if (needEol)
            out.append(eolBytes(newEol));
        out.append(text(l));
        out.append(eolBytes(l.eol));
        needEol = l.eol == Eol::None;
    };
    size_t a = 0;
    for (int slot = 0; slot <= originalCount; ++slot) {
        if (slot > 0)
            put(lines[size_t(slot - 1)]);
        for (; a < anchors.size() && anchors[a].first == slot; ++a) {
            const Section &s = sections[size_t(anchors[a].second)];
            if (s.headerLine >= 0)
                put(lines[size_t(s.headerLine)]);
            for (int i : s.tail)
                put(lines[size_t(i)]);
        }
    }
    return out;
}

namespace {

std::unique_ptr<TIniFile::Document> loadDocument(const QByteArray &path)
{
    auto doc = std::make_unique<TIniFile::Document>();
    // Non-blocking, so that a pipe in the file's place cannot hang the reader.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        doc->id = statId(path);
        doc->readable = !doc->id.exists;
        return doc;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        doc->id = statId(path);
        doc->readable = false;
        ::close(fd);
        return doc;
    }
    doc->id = FileId::of(st);
    QByteArray data;
    data.resize(qsizetype(st.st_size) + 1);
    qsizetype used = 0;
    for (;;) {
        if (used == data.size())
            data.resize(data.size() * 2);
        const ssize_t n = ::read(fd, data.data() + used, size_t(data.size() - used));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            doc->readable = false;
            used = 0;
            break;
        }
        if (n == 0)
            break;
        used += n;
    }
    ::close(fd);
    data.truncate(used);
    doc->raw = std::move(data);
    doc->parse();
    return doc;
}

} // namespace

// --- TIniFile ----------------------------------------------------------------------------

TIniFile::TIniFile(const QString &fileName) : fileName_(fileName) {}

TIniFile::~TIniFile() = default;

// The file as it is now: the copy in memory while an update runs, otherwise the one read
// last if the file has not changed since (same file, size and times), else a fresh read.
TIniFile::Document &TIniFile::current()
{
    if (updateDepth_ > 0 && doc_)
        return *doc_;
    const QByteArray path = PathToBytes(fileName_);
    if (!doc_ || !(doc_->id == statId(path)))
        doc_ = loadDocument(path);
    return *doc_;
}

void TIniFile::commit()
{
    // The copy just changed, never a fresh read: a change must not be lost to a reload.
    if (!doc_ || !doc_->dirty)
        return;
    Document &d = *doc_;
    const QByteArray path = PathToBytes(fileName_);
    // A file whose text could not be read is never overwritten with what little we have.
    if (!d.readable || !saveFile(path, d.serialize())) {
        doc_.reset();
        throw writeError(fileName_);
    }
    d.dirty = false;
    d.id = statId(path);
}

void TIniFile::ReadSection(const QString &section, QStringList &strings)
{
    strings.clear();
    Document &d = current();
    const Section *s = d.findSection(PathToBytes(section));
    if (!s)
        return;
    strings.reserve(qsizetype(s->keyLines.size()));
    for (int i : s->keyLines) {
        const Line &l = d.lines[size_t(i)];
        if (l.live)
        {
            const QByteArrayView key = d.key(l);
            strings.append(BytesToPath(QByteArray::fromRawData(key.data(), key.size())));
        }
    }
}

QString TIniFile::ReadString(const QString &section, const QString &ident, const QString &def)
{
    Document &d = current();
    Section *s = d.findSection(PathToBytes(section));
    const Line *l = s ? d.valueLine(*s, PathToBytes(ident)) : nullptr;
    if (!l)
        return def;
    return BytesToPath(decodeValue(d.value(*l)));
}

void TIniFile::DeleteKey(const QString &section, const QString &ident)
{
    Document &d = current();
    Section *s = d.findSection(PathToBytes(section));
    KeySlots *k = s ? d.findKey(*s, PathToBytes(ident)) : nullptr;
    if (!k)
        return;
    s->numbered = false;
    d.lines[size_t(k->lines[k->head++])].live = false;
    d.dirty = true;
    if (updateDepth_ == 0) {
        try {
            commit();
        } catch (const EIniFileException &) {
            // A key that cannot be removed is not reported.
        }
    }
}

void TIniFile::WriteString(const QString &section, const QString &ident, const QString &value)
{
    const QByteArray sectionName = trimmed(PathToBytes(section)).toByteArray();
    const QByteArray key = trimmed(PathToBytes(ident)).toByteArray();
    // Names that would read back as something else (or break the line) cannot be stored.
    const auto breaks = [](const QByteArray &b) { return b.contains('\r') || b.contains('\n'); };
    if (breaks(sectionName) || sectionName.contains(']') || breaks(key) || key.contains('=')
        || key.startsWith('[')) {
        throw writeError(fileName_);
    }
    const QByteArray stored = encodeValue(PathToBytes(value));

    Document &d = current();
    Section *s = d.findSection(sectionName);
    if (!s) {
        Section fresh;
        fresh.name = sectionName;
        fresh.headerLine = d.addLine('[' + sectionName + ']');
        d.sections.push_back(std::move(fresh));
        d.sectionIndex.insert(folded(sectionName), int(d.sections.size()) - 1);
        d.anchors.emplace_back(d.originalCount, int(d.sections.size()) - 1);
        s = &d.sections.back();
    }
    if (KeySlots *k = d.findKey(*s, key)) {
        Line &l = d.lines[size_t(k->lines[k->head])];
        if (d.value(l) == QByteArrayView(stored))
            return;
        // The key keeps its spelling; only what follows the "=" changes.
        QByteArray text = d.text(l).first(l.valueStart).toByteArray() + stored;
        l.own = std::move(text);
        l.owned = true;
    } else {
        const int index = d.addLine(key + '=' + stored);
        Line &l = d.lines[size_t(index)];
        l.keyLength = key.size();
        l.valueStart = key.size() + 1;
        s->tail.push_back(index);
        s->keyLines.push_back(index);
        s->keys[folded(key)].lines.push_back(index);
        s->numbered = false;
    }
    d.dirty = true;
    if (updateDepth_ == 0)
        commit();
}

void TIniFile::BeginUpdate()
{
    if (updateDepth_ == 0)
        current();
    ++updateDepth_;
}

void TIniFile::CancelUpdate()
{
    updateDepth_ = 0;
    doc_.reset();
}

void TIniFile::EndUpdate()
{
    if (updateDepth_ == 0)
        return;
    if (--updateDepth_ == 0)
        commit();
}
