#include "platform/host.h"

#include <cstddef>

namespace {
Hold* g_hold = nullptr;
Interface* g_core = nullptr;
}  // namespace

HoldAccess theHold;

void SetTheHold(Hold* hold) {
    g_hold = hold;
}
void SetCoreInterface(Interface* ip) {
    g_core = ip;
}
Interface* GetCOREInterface() {
    return g_core;
}

// Without an undo system nothing is ever holding and records are dropped.
int HoldAccess::Holding() {
    return g_hold ? g_hold->Holding() : 0;
}
void HoldAccess::Put(std::unique_ptr<RestoreObj> rec) {
    if (g_hold) g_hold->Put(std::move(rec));
}
void HoldAccess::Begin() {
    if (g_hold) g_hold->Begin();
}
void HoldAccess::Accept(const std::string& name) {
    if (g_hold) g_hold->Accept(name);
}
void HoldAccess::Cancel() {
    if (g_hold) g_hold->Cancel();
}
void HoldAccess::Suspend() {
    if (g_hold) g_hold->Suspend();
}
void HoldAccess::Resume() {
    if (g_hold) g_hold->Resume();
}

Object* Get_Object_Or_XRef_BaseObject(Object* obj) {
    // Unwrap derived objects down to the base, however deep the wrapping goes. A second
    // pointer walking at half speed catches a cycle (which only a broken stack could hold):
    // then there is no base object.
    Object* slow = obj;
    for (std::size_t step = 0; obj; ++step) {
        auto* derived = dynamic_cast<IDerivedObject*>(obj);
        if (!derived) return obj;
        obj = derived->GetObjRef();
        if (step % 2 == 1) slow = dynamic_cast<IDerivedObject*>(slow)->GetObjRef();
        if (obj == slow) return nullptr;
    }
    return obj;
}
