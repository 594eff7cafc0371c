// The contexts that ke_new handed out in this process and that are not freed
// yet. A handle from a page is only ever turned back into a context through
// this registry, so a made-up or stale number never reaches memory.
#ifndef NUBOCTL_KE_REGISTRY_H
#define NUBOCTL_KE_REGISTRY_H

#include <cstdint>

#include "nubo.h"

namespace nuboctl::ke_registry {

int64_t add(nubo_ke_t *ks);
// The live context of a handle, or null for any other number.
nubo_ke_t *find(int64_t handle);
// Takes the context out of the registry; null when the handle is not live.
nubo_ke_t *remove(int64_t handle);

} // namespace nuboctl::ke_registry

#endif
