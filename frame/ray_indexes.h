// The library's ray indices (platform/ray_index_cache.h): one per mesh or node, kept from one
// call to the next and rebuilt only when the geometry changed. Module-level state: empty at
// load, freed at unload.
#pragma once

#include "platform/ray_index_cache.h"

namespace tarvex {

RayIndexCache& RayIndexes();

}  // namespace tarvex
