#include "NuboCtl/members/ke_registry.h"

#include <mutex>
#include <unordered_set>

namespace nuboctl::ke_registry {

namespace {

// Controls of several apartments may share the process.
std::mutex &registry_lock()
{
    static std::mutex lock;
    return lock;
}

std::unordered_set<nubo_ke_t *> &live()
{
    static std::unordered_set<nubo_ke_t *> contexts;
    return contexts;
}

nubo_ke_t *as_context(int64_t handle)
{
    return reinterpret_cast<nubo_ke_t *>(static_cast<intptr_t>(handle));
}

} // namespace

int64_t add(nubo_ke_t *ks)
{
    std::lock_guard<std::mutex> guard(registry_lock());
    live().insert(ks);
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(ks));
}

nubo_ke_t *find(int64_t handle)
{
    std::lock_guard<std::mutex> guard(registry_lock());
    auto it = live().find(as_context(handle));
    return it != live().end() ? *it : nullptr;
}

nubo_ke_t *remove(int64_t handle)
{
    std::lock_guard<std::mutex> guard(registry_lock());
    auto it = live().find(as_context(handle));
    if (it == live().end())
        return nullptr;
    nubo_ke_t *ks = *it;
    live().erase(it);
    return ks;
}

} // namespace nuboctl::ke_registry
