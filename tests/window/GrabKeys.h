// grab-keys, a second X client that holds key combinations (or takes the focus), so that
// our registrations meet a real refusal from the X server.
#pragma once

#include <chrono>
#include <string>

#include "TestSupport.h"

namespace grabkeys {

using namespace testsupport;
using namespace std::chrono_literals;

inline std::string tool(const std::string &name)
{
    return binaryDir() + "/" + name;
}

// grab-keys as a second X client; ready() once its grabs (and window) are in place.
class GrabKeys {
public:
    // The arguments: an optional "--focus", then the combinations.
    explicit GrabKeys(const std::string &arguments) : child_(commandFor(arguments)) {}
    // true once the grabs are held; false when the tool ended (a refused grab) or hung.
    bool ready()
    {
        const bool done = waitUntil([&] { return !readFile(file()).isEmpty() || !child_.running(); }, 20s);
        return done && !readFile(file()).isEmpty();
    }
    std::string readyText() { return readFile(file()).toStdString(); }
    int exitCode() { return child_.wait(20s); }

private:
    std::string commandFor(const std::string &arguments) const
    {
        // "--focus" goes before the ready file, the combinations after it.
        const bool focus = arguments.rfind("--focus", 0) == 0;
        return shellQuote(tool("grab-keys")) + (focus ? " --focus " : " ") + shellQuote(file()) + " "
               + (focus ? arguments.substr(7) : arguments);
    }
    std::string file() const { return dir_ / "ready"; }

    TempDir dir_;
    Child child_;
};

} // namespace grabkeys

using grabkeys::GrabKeys;
