// The contexts that ke_new handed out in this process and that are not freed
// yet, under handles of their own: random numbers, not addresses, so that a
// page can neither reach memory through a made-up or stale number nor guess
// the handle of another page's context.
#ifndef NUBOCTL_KE_REGISTRY_H
#define NUBOCTL_KE_REGISTRY_H

#include <cstdint>
#include <memory>

#include "nubo.h"

namespace nuboctl::ke_registry {

// A live context; it is wiped and freed when it has left the registry and
// its last user lets go.
using context = std::shared_ptr<nubo_ke_t>;

// Takes the context over and gives its new handle; on failure (no memory, no
// random number) frees it and gives 0.
int64_t add(nubo_ke_t *ks) noexcept;
// The live context of a handle, or null for any other number.
context find(int64_t handle);
// Takes the context out of the registry; false when the handle is not live.
bool remove(int64_t handle);

} // namespace nuboctl::ke_registry

#endif
