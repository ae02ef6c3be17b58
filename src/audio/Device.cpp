#include "audio/Device.h"

#include "audio/Mixer.h"

#include <SDL.h>

#include <chrono>
#include <condition_variable>
#include <dlfcn.h>
#include <mutex>
#include <thread>
#include <vector>

namespace audio {

namespace {

// ALSA prints to stderr on its own (no sound card, a missing configuration) when SDL tries
// it; the program prints nothing, so its error handler is replaced by one that is silent.
// SDL loads the library at run time too, so the same copy gets the handler.
extern "C" void silentAlsaHandler(const char *, int, const char *, int, const char *, ...) {}

void quietenAlsa()
{
    static const bool done = [] {
        void *alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
        if (!alsa)
            return true;
        using Handler = void (*)(const char *, int, const char *, int, const char *, ...);
        using SetHandler = int (*)(Handler);
        if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
            set(silentAlsaHandler);
        // Kept loaded: the handler must outlive every use of ALSA.
        return true;
    }();
    (void)done;
}

class SdlDevice : public Device {
public:
    static std::unique_ptr<Device> open(int rate, Mixer &mixer)
    {
        quietenAlsa();
        SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Tavik's MP3 Player");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return nullptr;
        std::unique_ptr<SdlDevice> d(new SdlDevice(mixer));
        SDL_AudioSpec want{};
        want.freq = rate;
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = kBufferFrames;
        want.callback = &SdlDevice::callback;
        want.userdata = d.get();
        SDL_AudioSpec have{};
        // No changes allowed: SDL converts to whatever the hardware takes.
        d->id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (d->id_ == 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return nullptr;
        }
        SDL_PauseAudioDevice(d->id_, 0);
        return d;
    }

    ~SdlDevice() override
    {
        // SDL joins its audio thread here: no callback runs after this.
        SDL_CloseAudioDevice(id_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    // SDL holds this lock around every callback.
    void lock() override { SDL_LockAudioDevice(id_); }
    void unlock() override { SDL_UnlockAudioDevice(id_); }

private:
    explicit SdlDevice(Mixer &mixer) : mixer_(mixer) {}

    static void callback(void *user, Uint8 *stream, int bytes)
    {
        auto *self = static_cast<SdlDevice *>(user);
        self->mixer_.mix(reinterpret_cast<float *>(stream), size_t(bytes) / (2 * sizeof(float)));
    }

    Mixer &mixer_;
    SDL_AudioDeviceID id_ = 0;
};

// Mixes a buffer every buffer's duration and throws it away: streams start, play and end
// in real time as on a sound card, with nothing to hear.
class SilentDevice : public Device {
public:
    SilentDevice(int rate, Mixer &mixer)
        : mixer_(mixer), rate_(rate), buffer_(size_t(kBufferFrames) * 2), thread_([this] { run(); })
    {
    }

    ~SilentDevice() override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wakeUp_.notify_one();
        thread_.join();
    }

    void lock() override { mutex_.lock(); }
    void unlock() override { mutex_.unlock(); }

private:
    void run()
    {
        using Clock = std::chrono::steady_clock;
        const auto period = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(double(kBufferFrames) / rate_));
        auto next = Clock::now();
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            mixer_.mix(buffer_.data(), size_t(kBufferFrames));
            next += period;
            wakeUp_.wait_until(lock, next, [this] { return stop_; });
        }
    }

    Mixer &mixer_;
    int rate_;
    std::vector<float> buffer_;
    std::mutex mutex_;
    std::condition_variable wakeUp_;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace

std::unique_ptr<Device> Device::open(int device, int rate, Mixer &mixer)
{
    if (device == 0)
        return std::make_unique<SilentDevice>(rate, mixer);
    if (device == -1 || device == 1)
        return SdlDevice::open(rate, mixer);
    return nullptr;
}

} // namespace audio
