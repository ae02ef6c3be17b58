// The handle table: 32-bit handles for the objects behind the API. A handle is never 0 nor
// below kFirst and is never given twice in the life of the process, so a stale handle can
// never reach a newer object.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

namespace audio {

// The counter is shared by every table and outlives them: a library freed and initialised
// again goes on counting.
uint32_t nextHandle();

template <class T> class HandleTable {
public:
    static constexpr uint32_t kFirst = 45;

    // Returns 0 once the handles have run out.
    uint32_t add(std::unique_ptr<T> object)
    {
        const uint32_t handle = nextHandle();
        if (handle == 0)
            return 0;
        objects_.emplace(handle, std::move(object));
        return handle;
    }
    T *find(uint32_t handle) const
    {
        auto it = objects_.find(handle);
        return it == objects_.end() ? nullptr : it->second.get();
    }
    std::unique_ptr<T> take(uint32_t handle)
    {
        auto it = objects_.find(handle);
        if (it == objects_.end())
            return nullptr;
        std::unique_ptr<T> object = std::move(it->second);
        objects_.erase(it);
        return object;
    }
    template <class F> void forEach(F &&f) const
    {
        for (const auto &entry : objects_)
            f(entry.second.get());
    }
    void clear() { objects_.clear(); }

private:
    std::map<uint32_t, std::unique_ptr<T>> objects_;
};

} // namespace audio
