// host.signatures(): the signature table the loaded modules registered, one entry per
// function in registration order, as #(family, name, signature text, registered), where
// `registered` tells whether this build has the function.
#include <string>
#include <vector>

#include "platform/function_signature.h"
#include "platform/primitive.h"

namespace tarvex::host {
namespace {

Value SignaturesFn(const Args&) {
    std::vector<Value> entries;
    for (const FunctionSignature* s : RegisteredSignatures())
        entries.push_back(Value::Array({Value::String(s->family), Value::String(s->name),
                                        Value::String(FormatSignature(*s)),
                                        Value::Bool(FindPrimitive(s->name) != nullptr)}));
    return Value::Array(std::move(entries));
}

Primitive signatures("host.signatures", SignaturesFn);

}  // namespace
}  // namespace tarvex::host
