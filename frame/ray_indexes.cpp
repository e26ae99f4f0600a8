/*
 * Keeps the ray index cache in a ModuleState, so ResetAllModuleState empties it too.
 */
#include "frame/ray_indexes.h"

#include "frame/module_state.h"

namespace tarvex {

namespace {
ModuleState<RayIndexCache> g_rayIndexes;
}  // namespace

RayIndexCache& RayIndexes() {
    return *g_rayIndexes;
}

}  // namespace tarvex
