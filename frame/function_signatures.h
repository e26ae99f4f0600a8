// The signature table of every script function of the library: the arguments by position
// with their kinds and usual ranges, the results, what a call may change and its mesh paths.
// The table is registered with the platform's signature registry when the module loads
// (beside the functions), so the host and the tools that drive every function read it from
// there; it also lists functions a build does not register yet.
#pragma once

#include <span>

#include "platform/function_signature.h"

namespace tarvex {

// The whole table, in family order (176 entries).
std::span<const FunctionSignature> LibrarySignatures();

}  // namespace tarvex
