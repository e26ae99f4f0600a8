#include "frame/module_state.h"

#include <algorithm>
#include <vector>

namespace tarvex {

namespace {
// Function-local so that it exists before the first ModuleState of any source is made.
std::vector<detail::ModuleStateBase*>& Registry() {
    static std::vector<detail::ModuleStateBase*> states;
    return states;
}
}  // namespace

detail::ModuleStateBase::ModuleStateBase() {
    Registry().push_back(this);
}

detail::ModuleStateBase::~ModuleStateBase() {
    std::erase(Registry(), this);
}

void ResetAllModuleState() {
    for (detail::ModuleStateBase* state : Registry()) state->Reset();
}

int ModuleStateCount() {
    return static_cast<int>(Registry().size());
}

}  // namespace tarvex
