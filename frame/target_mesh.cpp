/*
 * Turns a script call's arguments into a TargetMesh and sends selection commits, redraws and
 * change signals back through the interface it found. ResolveTargetMesh either returns a target
 * with one interface set or raises an error, so the later helpers just test mod, then poly. On a
 * default-constructed target they do nothing.
 */
#include "frame/target_mesh.h"

#include "frame/commit_undo.h"
#include "platform/script_error.h"

namespace tarvex {

namespace {

// The kind names used in the errors, as the host's script language names the classes.
constexpr const char* kEditablePoly = "Editable_Poly";
constexpr const char* kEditPolyModifier = "Edit_Poly modifier";

// Fills `base` even when the result is null, so that callers can name the kind actually found in
// their error. A null node leaves both null.
EPoly* EPolyOfBase(INode* node, Object*& base) {
    base = node ? Get_Object_Or_XRef_BaseObject(node->GetObjectRef()) : nullptr;
    if (!base) return nullptr;
    return dynamic_cast<EPoly*>(base->GetInterface(EPOLY_INTERFACE));
}

std::string ObjectKind(Object* base) {
    return base ? base->ClassName() : "a node without an object";
}

}  // namespace

// Positions count from 0 but errors count from 1: TarvSetSel passes modifierPos 4, which is
// reported as argument 5.
TargetMesh ResolveTargetMesh(const Args& args, int nodePos, int useModifierPos, int modifierPos) {
    TargetMesh target;
    target.useModifier = args.Int(useModifierPos) != 0;
    if (target.useModifier) {
        ::Modifier* modifier = args.Modifier(modifierPos);
        target.mod = modifier ? dynamic_cast<EPolyMod*>(modifier->GetInterface(EPOLY_MOD_INTERFACE))
                              : nullptr;
        if (!target.mod)
            ThrowWrongKindError(args.FunctionName(), modifierPos + 1, kEditPolyModifier,
                                modifier ? modifier->ClassName() : "undefined");
        target.mesh = target.mod->EpModGetOutputMesh(nullptr);
        return target;
    }
    INode* node = args.Node(nodePos);
    Object* base = nullptr;
    target.poly = EPolyOfBase(node, base);
    if (!target.poly)
        ThrowWrongKindError(args.FunctionName(), nodePos + 1, kEditablePoly, ObjectKind(base));
    target.node = node;
    target.mesh = target.poly->GetMeshPtr();
    return target;
}

// No argument position is known here, so the failure is raised as a conversion error.
EPoly* EditablePolyOf(INode* node) {
    Object* base = nullptr;
    EPoly* poly = EPolyOfBase(node, base);
    if (!poly) ThrowConversionError(ObjectKind(base), kEditablePoly);
    return poly;
}

// On the modifier path target.node is null, so only the Editable Poly branch may use it.
void CommitTargetSelection(const TargetMesh& target, int level, BitArray selection) {
    if (target.mod)
        target.mod->EpModSetSelection(level, selection, nullptr);
    else if (target.poly)
        CommitSelection(target.node, target.poly, target.mesh, level, std::move(selection));
}

void RefreshTarget(const TargetMesh& target) {
    if (target.mod)
        target.mod->EpModRefreshScreen();
    else if (target.poly)
        target.poly->RefreshScreen();
}

void SignalTargetChange(const TargetMesh& target, DWORD parts) {
    if (target.mod)
        target.mod->EpModLocalDataChanged(parts);
    else if (target.poly)
        target.poly->LocalDataChanged(parts);
}

}  // namespace tarvex
