/*
 * Gives tests temporary folders, whole-file reads and writes, shell commands and polling. run()
 * blocks until its command ends, while Child leaves one in the background and tracks it through
 * pid_ and reaped_. Its process group lets a signal reach what the shell started as well. Waiting
 * on a child goes through waitUntil(), and rerunAsNobody() combines TempDir, shellQuote() and
 * run().
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tavik-test.XXXXXX").string();
    // mkdtemp replaces the X's in place and creates the folder for its owner alone.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // A test may leave folders without rights; give them back so that the removal works.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    // Rights are restored while the iterator stands on a folder, before increment() tries to enter
    // it. Symlinks are left out because the change would reach their targets, perhaps outside this
    // folder.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
}

void writeFile(const std::string &path, const QByteArray &bytes)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        throw std::runtime_error("cannot write " + path);
    if (!bytes.isEmpty())
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f);
    std::fclose(f);
}

QByteArray readFile(const std::string &path)
{
    QFile f(QString::fromStdString(path));
    // A file that cannot be opened reads as empty, so callers can poll for one that does not exist
    // yet.
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

int run(const std::string &command, std::string *out)
{
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return -1;
    char buffer[4096];
    size_t n;
    // Read to the end even when nobody wants the output, or the command could block on a full
    // pipe.
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        if (out)
            out->append(buffer, n);
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Child::Child(const std::string &command)
{
    pid_ = fork();
    if (pid_ == 0) {
        // Both parent and child set the group, so it exists whichever runs first; kill(-pid_)
        // depends on it.
        setpgid(0, 0);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
        // Reached only if the exec failed. _exit skips the exit handlers and buffered output
        // inherited from the test process.
        _exit(127);
    }
    if (pid_ > 0)
        setpgid(pid_, pid_);
}

Child::~Child()
{
    if (pid_ > 0 && !reaped_) {
        terminate();
        // Five seconds to end after SIGTERM, then SIGKILL for the group and a blocking wait that
        // leaves no zombie.
        if (wait(std::chrono::seconds(5)) == -1 && !reaped_) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
            reaped_ = true;
        }
    }
}

bool Child::running()
{
    if (reaped_ || pid_ <= 0)
        return false;
    // This collects the exit status, which can be done only once; reaped_ stops later calls from
    // using a pid that may belong to another process.
    if (waitpid(pid_, &status_, WNOHANG) == pid_) {
        reaped_ = true;
        return false;
    }
    return true;
}

int Child::wait(std::chrono::milliseconds timeout)
{
    waitUntil([this] { return !running(); }, timeout);
    if (!reaped_)
        return -1;
    // Death by signal is reported as the shell does: SIGTERM (15) gives 143.
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

void Child::terminate()
{
    if (pid_ > 0 && !reaped_)
        kill(-pid_, SIGTERM);
}

bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout,
               std::chrono::milliseconds step)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the clock, so it runs at least once even with a zero timeout,
    // and again after the last sleep.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

std::string shellQuote(const std::string &text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

bool rerunAsNobody()
{
    if (geteuid() != 0)
        return false;
    // Set only while a test runs, so call this from within a test body.
    const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
    // The build may lie in a folder that nobody cannot enter (root's home): run a copy.
    TempDir copy;
    const std::string self = copy / "test";
    std::error_code ec;
    std::filesystem::copy_file("/proc/self/exe", self, ec);
    // The temporary folder admits only its owner, root here, until it is opened up.
    std::filesystem::permissions(copy.path(), std::filesystem::perms(0755), ec);
    std::filesystem::permissions(self, std::filesystem::perms(0755), ec);
    if (ec) {
        ADD_FAILURE() << "cannot copy the test executable: " << ec.message();
        return true;
    }
    std::string out;
    const int code = run("cd / && setpriv --reuid=nobody --regid=nogroup --clear-groups env QT_QPA_PLATFORM=offscreen " +
                             shellQuote(self) + " --gtest_filter=" + shellQuote(filter) + " 2>&1",
                         &out);
    EXPECT_EQ(code, 0) << out;
    // Exit code 0 alone would also fit a filter that matched nothing or a skipped test.
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    return true;
}

std::string sourceDir() { return TAVIK_SOURCE_DIR; }
std::string binaryDir() { return TAVIK_BINARY_DIR; }

} // namespace testsupport
