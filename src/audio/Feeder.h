// The decoding thread: keeps every stream's ring filled ahead of the mixer, so that the
// device's callback only copies and the main thread never decodes during play.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace audio {

class Stream;

class Feeder {
public:
    Feeder();
    ~Feeder();
    Feeder(const Feeder &) = delete;
    Feeder &operator=(const Feeder &) = delete;

    void add(Stream *stream);
    // When it returns, the thread is not using the stream and never will again.
    void remove(Stream *stream);
    // Runs `f` while the thread is not decoding anything (to rewind a stream).
    template <class F> void whilePaused(F &&f)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        f();
    }
    // Asks for a pass now rather than at the next tick (a stream has started).
    void wake();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wakeUp_;
    std::vector<Stream *> streams_;
    bool stop_ = false;
    bool woken_ = false;
    std::thread thread_;
};

} // namespace audio
