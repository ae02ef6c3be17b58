// Decoding of a complete audio file held in the caller's memory, through libsndfile's
// virtual I/O: the block is read where it lies, never copied and never written to disk.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

typedef struct sf_private_tag SNDFILE;

namespace audio {

// The caller's block and the read position that libsndfile's I/O callbacks move.
struct MemoryView {
    const unsigned char *data = nullptr;
    int64_t size = 0;
    int64_t pos = 0;
};

class Decoder {
public:
    // Returns nothing when the block holds no format that libsndfile recognises.
    static std::unique_ptr<Decoder> open(const void *data, int64_t size);
    ~Decoder();
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;

    int channels() const { return channels_; }
    int rate() const { return rate_; }
    // The position of each channel (libsndfile's SF_CHANNEL_MAP_* values), or empty when
    // the file does not say.
    const std::vector<int> &channelMap() const { return channelMap_; }

    // Reads up to `frames` interleaved float frames; returns how many were read, 0 at the
    // end of the data or on a decoding error (a damaged file ends where it breaks).
    int64_t read(float *out, int64_t frames);
    bool rewind();

private:
    Decoder() = default;

    MemoryView memory_;
    SNDFILE *file_ = nullptr;
    int channels_ = 0;
    int rate_ = 0;
    std::vector<int> channelMap_;
};

} // namespace audio
