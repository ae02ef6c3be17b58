#include "audio/Decoder.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <dlfcn.h>

// libsndfile decodes MPEG audio with libmpg123 but leaves the decoder's own messages on
// ("Note: Illegal Audio-MPEG-Header ...", printed to stderr for any damaged frame). The
// program prints nothing, so every mpg123 handle is made quiet as it is created: this
// definition takes the place of libmpg123's for libsndfile and forwards to the real one.
// Declared here rather than through mpg123.h, whose development package we don't need.
extern "C" {
struct mpg123_handle_struct;
mpg123_handle_struct *mpg123_new(const char *decoder, int *error);
}

extern "C" mpg123_handle_struct *mpg123_new(const char *decoder, int *error)
{
    using NewFn = mpg123_handle_struct *(*)(const char *, int *);
    using ParamFn = int (*)(mpg123_handle_struct *, int, long, double);
    static const NewFn realNew = reinterpret_cast<NewFn>(dlsym(RTLD_NEXT, "mpg123_new"));
    static const ParamFn param = reinterpret_cast<ParamFn>(dlsym(RTLD_NEXT, "mpg123_param2"));
    if (!realNew) {
        if (error)
            *error = -1; // MPG123_ERR
        return nullptr;
    }
    mpg123_handle_struct *handle = realNew(decoder, error);
    constexpr int kAddFlags = 2;   // MPG123_ADD_FLAGS
    constexpr long kQuiet = 0x20;  // MPG123_QUIET
    if (handle && param)
        param(handle, kAddFlags, kQuiet, 0.0);
    return handle;
}

namespace audio {

namespace {

sf_count_t ioLength(void *user) { return static_cast<MemoryView *>(user)->size; }

sf_count_t ioSeek(sf_count_t offset, int whence, void *user)
{
    auto *m = static_cast<MemoryView *>(user);
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : m->size;
    int64_t target = base + offset;
    if (target < 0)
        return -1;
    // Seeking past the end is allowed, as for a file; reads there return nothing.
    m->pos = target;
    return m->pos;
}

sf_count_t ioRead(void *out, sf_count_t count, void *user)
{
    auto *m = static_cast<MemoryView *>(user);
    if (count <= 0 || m->pos >= m->size)
        return 0;
    int64_t n = std::min<int64_t>(count, m->size - m->pos);
    std::memcpy(out, m->data + m->pos, size_t(n));
    m->pos += n;
    return n;
}

sf_count_t ioWrite(const void *, sf_count_t, void *) { return 0; }

sf_count_t ioTell(void *user) { return static_cast<MemoryView *>(user)->pos; }

SF_VIRTUAL_IO memoryIo = {ioLength, ioSeek, ioRead, ioWrite, ioTell};

} // namespace

std::unique_ptr<Decoder> Decoder::open(const void *data, int64_t size)
{
    if (!data || size <= 0)
        return nullptr;
    std::unique_ptr<Decoder> d(new Decoder);
    d->memory_.data = static_cast<const unsigned char *>(data);
    d->memory_.size = size;
    SF_INFO info{};
    d->file_ = sf_open_virtual(&memoryIo, SFM_READ, &info, &d->memory_);
    if (!d->file_)
        return nullptr;
    if (info.channels <= 0 || info.samplerate <= 0)
        return nullptr;
    d->channels_ = info.channels;
    d->rate_ = info.samplerate;
    if (info.channels > 2) {
        std::vector<int> map(size_t(info.channels), 0);
        if (sf_command(d->file_, SFC_GET_CHANNEL_MAP_INFO, map.data(), int(map.size() * sizeof(int))) == SF_TRUE)
            d->channelMap_ = std::move(map);
    }
    return d;
}

Decoder::~Decoder()
{
    if (file_)
        sf_close(file_);
}

int64_t Decoder::read(float *out, int64_t frames)
{
    sf_count_t n = sf_readf_float(file_, out, frames);
    return n > 0 ? n : 0;
}

bool Decoder::rewind()
{
    return sf_seek(file_, 0, SEEK_SET) == 0;
}

} // namespace audio
