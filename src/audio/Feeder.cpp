#include "audio/Feeder.h"

#include "audio/Stream.h"

#include <algorithm>
#include <chrono>

namespace audio {

namespace {
// A ring holds two seconds; looking five times a second leaves plenty of room for a slow
// pass and costs nothing while streams are paused.
constexpr std::chrono::milliseconds kTick(200);
} // namespace

Feeder::Feeder() : thread_([this] { run(); }) {}

Feeder::~Feeder()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wakeUp_.notify_one();
    thread_.join();
}

void Feeder::add(Stream *stream)
{
    std::lock_guard<std::mutex> lock(mutex_);
    streams_.push_back(stream);
}

void Feeder::remove(Stream *stream)
{
    // The thread holds the mutex while it decodes, so having it means it is not inside
    // this stream.
    std::lock_guard<std::mutex> lock(mutex_);
    streams_.erase(std::remove(streams_.begin(), streams_.end(), stream), streams_.end());
}

void Feeder::wake()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        woken_ = true;
    }
    wakeUp_.notify_one();
}

void Feeder::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        bool worked = false;
        // One chunk per stream and pass, so that no stream waits for another's whole ring.
        for (Stream *s : streams_) {
            if (s->state() == Stream::State::Playing || s->state() == Stream::State::Paused)
                worked = s->fill() || worked;
        }
        if (worked)
            continue;
        wakeUp_.wait_for(lock, kTick, [this] { return stop_ || woken_; });
        woken_ = false;
    }
}

} // namespace audio
