// The list file's load and save at the sizes a large collection reaches, each beside the time
// to read the same file into memory, at two sizes, to show that both stay linear.
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

#include "TestSupport.h"
#include "platform/IniFiles.h"
#include "platform/SysUtils.h"

namespace {

// Writes a list file of made-up entries, then times three things on it: a plain read, a load
// through TIniFile and a save through TIniFile. The plain read is the yardstick, and load and save
// are also printed as multiples of it. The whole measurement runs at two sizes, so that the growth
// of each time can be told from the ratio of the two results.
const QString kSection = QStringLiteral("ListFiles");

// Keeps the fastest run rather than the mean, so one run disturbed by other processes does not
// spoil the figure.
double bestOf(int runs, const std::function<void()> &work)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

// Returns the number of bytes read; a file that cannot be opened gives 0, and a read error ends
// the loop with what was read so far.
qsizetype readWhole(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    QByteArray data;
    char buffer[1 << 16];
    ssize_t n;
    while (fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0)
        data.append(buffer, n);
    if (fd >= 0)
        ::close(fd);
    return data.size();
}

// Keys are the positions in the list, from "0" on. The old ones are deleted first, because a list
// shorter than the last would otherwise leave its surplus keys behind.
void save(TIniFile &ini, const QStringList &entries)
{
    QStringList keys;
    ini.ReadSection(kSection, keys);
    ini.BeginUpdate();
    for (const QString &key : keys)
        ini.DeleteKey(kSection, key);
    for (qsizetype i = 0; i < entries.size(); ++i)
        ini.WriteString(kSection, QString::number(i), entries[i]);
    ini.EndUpdate();
}

struct Result {
    double read, load, save;
};

Result measure(int count)
{
    QStringList entries;
    // Entry 230, for example, is "Artist 19/Album 9/11 - 노래 제목 230.mp3"; the running number at the
    // end keeps every path different.
    for (int i = 0; i < count; ++i)
        entries.append(QStringLiteral("/home/user/Music/Artist %1/Album %2/%3 - 노래 제목 %4.mp3")
                           .arg(i % 211).arg(i % 17).arg(i % 20 + 1, 2, 10, QChar(u'0')).arg(i));
    testsupport::TempDir dir;
    const std::string path = dir / "filelist.ini";
    {
        TIniFile ini(QString::fromStdString(path));
        save(ini, entries);
    }
    qsizetype bytes = 0;
    Result r{};
    r.read = bestOf(5, [&] { bytes = readWhole(path); });
    r.load = bestOf(5, [&] {
        TIniFile ini(QString::fromStdString(path)); // a fresh object: nothing cached
        // As the player loads: one update around the reads, so the file is read once.
        ini.BeginUpdate();
        QStringList keys;
        ini.ReadSection(kSection, keys);
        qsizetype total = 0;
        for (const QString &key : keys)
            total += ini.ReadString(kSection, key, QString()).size();
        ini.EndUpdate();
        if (keys.size() != count || total == 0)
            std::fprintf(stderr, "load lost entries\n");
    });
    r.save = bestOf(5, [&] {
        // A fresh object again, so the time includes reading the old keys that save() deletes.
        TIniFile ini(QString::fromStdString(path));
        save(ini, entries);
    });
    std::printf("%6d entries, %5.1f MB: read into memory %7.2f ms | load %7.2f ms (%5.1fx) | "
                "save %7.2f ms (%5.1fx)\n",
                count, double(bytes) / 1e6, r.read, r.load, r.load / r.read, r.save, r.save / r.read);
    return r;
}

} // namespace

int main()
{
    std::printf("List file: load = BeginUpdate, ReadSection + ReadString per key, EndUpdate; save = BeginUpdate, DeleteKey per "
                "key, WriteString per entry, EndUpdate (best of 5)\n");
    const Result half = measure(25000);
    const Result full = measure(50000);
    // A step whose cost grew with the square of the count would show about 4.0 here.
    std::printf("50,000 against 25,000 entries (2.0 is linear): read %.2f, load %.2f, save %.2f\n",
                full.read / half.read, full.load / half.load, full.save / half.save);
    return 0;
}
