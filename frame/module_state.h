// Module-level containers: the state a tool family carries from one call to the next (the
// spinner, symmetry, slide, move and shift, topology, map-baking and canvas tools).
//
// Each such container is one `ModuleState<T>` object at namespace scope in the source of the
// family that owns it:
//
//     struct SlideState {
//         Tab<int> loopVertices;
//         Tab<Point3> startPositions;
//         BitArray moved;
//     };
//     ModuleState<SlideState> g_slide;      // empty at load
//     ...
//     g_slide->loopVertices.Append(v);      // filled by one call, read by later ones
//     g_slide.Reset();                      // back to empty where the family's logic says so
//
// The value is constructed empty (value-initialised) by the module's static initialisation,
// before any script function can run, and destroyed with its storage when the module is
// unloaded. Every ModuleState of the module is listed, so `ResetAllModuleState()` can empty
// them all at once: the test fixtures call it so that one test's leftovers never reach the
// next.
//
// Threads: the script functions run on the host's main thread, one call after another, so
// no two calls ever touch a container at once and nothing is locked. Inside a call, parallel
// passes (TBB) may read a container and fill elements of one that the call sized before the
// pass, each element by one task; no container is resized or replaced while a pass runs.
#pragma once

#include <utility>

namespace tarvex {

namespace detail {
// The list of every live ModuleState of this module (registration order).
class ModuleStateBase {
  public:
    ModuleStateBase(const ModuleStateBase&) = delete;
    ModuleStateBase& operator=(const ModuleStateBase&) = delete;
    virtual void Reset() = 0;

  protected:
    ModuleStateBase();
    virtual ~ModuleStateBase();
};
}  // namespace detail

template <class T>
class ModuleState final : public detail::ModuleStateBase {
  public:
    ModuleState() = default;
    T& operator*() { return value_; }
    const T& operator*() const { return value_; }
    T* operator->() { return &value_; }
    const T* operator->() const { return &value_; }
    T& Get() { return value_; }
    // Empties the container: its storage is freed, not only cleared.
    void Reset() override { value_ = T{}; }

  private:
    T value_{};
};

// Empties every module-level container of the module.
void ResetAllModuleState();
// How many module-level containers the module has.
int ModuleStateCount();

}  // namespace tarvex
