// The API of Bass.h over the pieces of this folder. Every call comes from the main thread.
// A stream lives in three places: the handle table (main thread), the feeder (decoding
// thread, behind its mutex) and the mixer (device thread, behind the device lock); it is
// taken out of the last two before it is deleted, which makes freeing synchronous.
#include "Bass.h"

#include "audio/Device.h"
#include "audio/Feeder.h"
#include "audio/Handles.h"
#include "audio/Mixer.h"
#include "audio/Stream.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {

using audio::DeviceLock;
using audio::Stream;

constexpr DWORD kMinRate = 8000;
constexpr DWORD kMaxRate = 384000;

struct Library {
    explicit Library(int rate) : rate(rate), mixer(rate) {}

    int rate;
    audio::Mixer mixer;
    audio::HandleTable<Stream> streams;
    std::unique_ptr<audio::Feeder> feeder;
    std::unique_ptr<audio::Device> device;
};

std::unique_ptr<Library> library;

Stream *findStream(DWORD handle)
{
    return library ? library->streams.find(handle) : nullptr;
}

// Takes the stream out of the decoding and the device threads' hands.
void detach(Stream *stream)
{
    if (stream->decodeOnly())
        return;
    library->feeder->remove(stream);
    DeviceLock lock(*library->device);
    library->mixer.remove(stream);
}

} // namespace

DWORD BASS_GetVersion()
{
    return DWORD(BASSVERSION) << 16;
}

BOOL BASS_Init(int device, DWORD freq, DWORD, void *, const void *)
{
    if (library || freq < kMinRate || freq > kMaxRate)
        return FALSE;
    auto lib = std::make_unique<Library>(int(freq));
    lib->device = audio::Device::open(device, int(freq), lib->mixer);
    if (!lib->device)
        return FALSE;
    lib->feeder = std::make_unique<audio::Feeder>();
    library = std::move(lib);
    return TRUE;
}

BOOL BASS_Free()
{
    if (!library)
        return FALSE;
    // The device first, so that nothing mixes any more; then the decoding thread; then
    // the streams, which nobody reads now.
    library->device.reset();
    library->feeder.reset();
    library->streams.clear();
    library.reset();
    return TRUE;
}

HSTREAM BASS_StreamCreateFile(BOOL mem, const void *file, QWORD offset, QWORD length, DWORD flags)
{
    // Streams are made only over the caller's memory.
    if (!library || !mem || !file || length == 0 || length > QWORD(INT64_MAX) || offset > QWORD(INT64_MAX))
        return 0;
    const bool decodeOnly = (flags & BASS_STREAM_DECODE) != 0;
    std::unique_ptr<audio::Source> source =
        audio::Source::open(static_cast<const unsigned char *>(file) + offset, int64_t(length), library->rate);
    if (!source)
        return 0;
    auto stream = std::make_unique<Stream>(std::move(source), library->rate, decodeOnly);
    if (!decodeOnly) {
        // The first two seconds are decoded now, so that play starts at once; a file that
        // gives no sound at all is no stream.
        if (stream->fillAll() == 0)
            return 0;
    }
    Stream *s = stream.get();
    const DWORD handle = library->streams.add(std::move(stream));
    if (handle == 0)
        return 0;
    if (!decodeOnly) {
        library->feeder->add(s);
        DeviceLock lock(*library->device);
        library->mixer.add(s);
    }
    return handle;
}

BOOL BASS_StreamFree(HSTREAM handle)
{
    Stream *s = findStream(handle);
    if (!s)
        return FALSE;
    detach(s);
    library->streams.take(handle);
    return TRUE;
}

BOOL BASS_ChannelPlay(DWORD handle, BOOL restart)
{
    Stream *s = findStream(handle);
    if (!s || s->decodeOnly())
        return FALSE;
    const Stream::State state = s->state();
    if (state == Stream::State::Playing && !restart)
        return TRUE;
    if (restart || state == Stream::State::Ended) {
        {
            DeviceLock lock(*library->device);
            s->setState(Stream::State::Stopped);
        }
        bool ok = false;
        library->feeder->whilePaused([&] { ok = s->rewind() && s->fillAll() > 0; });
        if (!ok)
            return FALSE;
    }
    {
        DeviceLock lock(*library->device);
        s->gain().snap();
        s->setState(Stream::State::Playing);
    }
    library->feeder->wake();
    return TRUE;
}

BOOL BASS_ChannelPause(DWORD handle)
{
    Stream *s = findStream(handle);
    if (!s || s->decodeOnly() || s->state() != Stream::State::Playing)
        return FALSE;
    DeviceLock lock(*library->device);
    s->setState(Stream::State::Paused);
    return TRUE;
}

BOOL BASS_ChannelStop(DWORD handle)
{
    Stream *s = findStream(handle);
    if (!s)
        return FALSE;
    if (s->decodeOnly())
        return TRUE;
    DeviceLock lock(*library->device);
    if (s->state() != Stream::State::Ended)
        s->setState(Stream::State::Stopped);
    return TRUE;
}

DWORD BASS_ChannelIsActive(DWORD handle)
{
    Stream *s = findStream(handle);
    if (!s)
        return BASS_ACTIVE_STOPPED;
    if (s->decodeOnly())
        return s->state() == Stream::State::Ended ? BASS_ACTIVE_STOPPED : BASS_ACTIVE_PLAYING;
    switch (s->state()) {
    case Stream::State::Playing:
        return BASS_ACTIVE_PLAYING;
    case Stream::State::Paused:
        return BASS_ACTIVE_PAUSED;
    default:
        return BASS_ACTIVE_STOPPED;
    }
}

BOOL BASS_ChannelSetAttribute(DWORD handle, DWORD attrib, float value)
{
    Stream *s = findStream(handle);
    if (!s || attrib != BASS_ATTRIB_VOL || std::isnan(value))
        return FALSE;
    s->gain().setTarget(value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value);
    // A playing stream ramps to the new volume in the mixer; a decode-only stream that has
    // not been read yet starts at it. (Streams that are played start at it anyway.)
    if (s->decodeOnly() && !s->readStarted())
        s->gain().snap();
    return TRUE;
}

DWORD BASS_ChannelGetData(DWORD handle, void *buffer, DWORD length)
{
    Stream *s = findStream(handle);
    if (!s || !s->decodeOnly() || !buffer || s->state() == Stream::State::Ended)
        return DWORD(-1);
    const size_t frames = (length & ~DWORD(BASS_DATA_FLOAT)) / (2 * sizeof(float));
    const size_t got = s->readDecoded(static_cast<float *>(buffer), frames);
    if (got < frames)
        s->setState(Stream::State::Ended);
    if (got == 0 && frames > 0)
        return DWORD(-1);
    return DWORD(got * 2 * sizeof(float));
}
