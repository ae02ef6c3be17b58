#include "audio/Handles.h"

namespace audio {

uint32_t nextHandle()
{
    // Only the main thread creates objects, so a plain counter does.
    static uint32_t next = HandleTable<int>::kFirst;
    if (next == 0)
        return 0; // wrapped around: every handle has been used once
    return next++;
}

} // namespace audio
