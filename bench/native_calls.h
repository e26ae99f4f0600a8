// Calling registered script functions straight from a benchmark, past the script engine, so
// that a figure measures the tool and not the parsing of its call.
#pragma once

#include <vector>

#include "host/script/host_surface.h"
#include "platform/primitive.h"

namespace bench {

inline Value NodeArg(tarvex::host::SceneNode* node) {
    return tarvex::host::NodeValue(node);
}

// Calls the registered function `name` with `args` as the engine would.
inline Value Call(const char* name, const std::vector<Value>& args) {
    const Primitive* fn = FindPrimitive(name);
    return CallNative(name, fn->Function(), Args(name, args));
}

}  // namespace bench
