// Small helpers shared by the test folders: temporary folders, files and child processes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <string>

namespace testsupport {

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void writeFile(const std::string &path, const QByteArray &bytes);
QByteArray readFile(const std::string &path);

// Runs a shell command line; returns its exit code (or -1 when it could not run).
// Standard output is kept in `out` when given.
int run(const std::string &command, std::string *out = nullptr);

// A child process started with a shell command line, killed when the object goes.
class Child {
public:
    explicit Child(const std::string &command);
    ~Child();
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    int pid() const { return pid_; }
    bool running();
    // Waits up to `timeout` for the child to end; returns its exit code, or -1 on timeout.
    int wait(std::chrono::milliseconds timeout);
    void terminate();

private:
    int pid_ = -1;
    int status_ = -1;
    bool reaped_ = false;
};

// Polls `condition` until it holds or `timeout` passes; returns whether it held.
bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout,
               std::chrono::milliseconds step = std::chrono::milliseconds(20));

// Quotes a text for a POSIX shell.
std::string shellQuote(const std::string &text);

// As root (CI), file permissions stop nothing. Then this runs the current test again in a
// child process as user nobody (on Qt's offscreen platform), checks that it passed, and
// returns true: the caller returns at once. Not as root it returns false and the test goes on.
bool rerunAsNobody();

std::string sourceDir();
std::string binaryDir();

} // namespace testsupport

// Readable failure messages for Qt's strings.
#include <ostream>
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '{';
    for (qsizetype i = 0; i < list.size(); ++i) {
        *os << (i ? ", " : "");
        PrintTo(list[i], os);
    }
    *os << '}';
}
