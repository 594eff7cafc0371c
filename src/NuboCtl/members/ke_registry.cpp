#include "NuboCtl/members/ke_registry.h"

#include <mutex>
#include <unordered_map>

namespace nuboctl::ke_registry {

namespace {

// Controls of several apartments may share the process.
std::mutex &registry_lock()
{
    static std::mutex lock;
    return lock;
}

std::unordered_map<int64_t, context> &live()
{
    static std::unordered_map<int64_t, context> contexts;
    return contexts;
}

// A positive 63-bit random number that no live context holds.
int64_t new_handle()
{
    for (;;) {
        uint64_t bits = 0;
        if (nubo_crypto_gen_random(sizeof(bits), reinterpret_cast<unsigned char *>(&bits)) != NUBO_OK)
            return 0;
        int64_t handle = static_cast<int64_t>(bits >> 1);
        if (handle != 0 && live().count(handle) == 0)
            return handle;
    }
}

} // namespace

int64_t add(nubo_ke_t *ks) noexcept
{
    try {
        context owned(ks, nubo_ke_free);
        std::lock_guard<std::mutex> guard(registry_lock());
        int64_t handle = new_handle();
        if (handle != 0)
            live().emplace(handle, std::move(owned));
        return handle;
    } catch (const std::bad_alloc &) {
        return 0; // the shared pointer has freed the context on the way out
    }
}

context find(int64_t handle)
{
    std::lock_guard<std::mutex> guard(registry_lock());
    auto it = live().find(handle);
    return it != live().end() ? it->second : nullptr;
}

bool remove(int64_t handle)
{
    context last;
    std::lock_guard<std::mutex> guard(registry_lock());
    auto it = live().find(handle);
    if (it == live().end())
        return false;
    last = std::move(it->second);
    live().erase(it);
    return true;
}

} // namespace nuboctl::ke_registry
