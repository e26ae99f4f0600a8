/*
 * Viewport, message, cursor and command-mode calls pass unchanged to the view functions, so those
 * functions decide how arguments are treated. Modifiers and derived objects are created here, and
 * the two differ in who owns the result. One shared instance is bound to TheScene(), and
 * InstallCoreInterface hands its address to SetCoreInterface.
 */
#include "host/scene/core_interface.h"

#include "host/view/view_services.h"

namespace tarvex::host {

ViewExp* CoreInterface::GetActiveViewExp() {
    return view::GetActiveViewExp();
}
void CoreInterface::ReleaseViewExp(ViewExp* vpt) {
    view::ReleaseViewExp(vpt);
}
ViewExp* CoreInterface::GetViewExp(HWND hwnd) {
    return view::GetViewExp(hwnd);
}
void CoreInterface::RedrawViews(TimeValue t, DWORD flags) {
    view::RedrawViews(t, flags);
}
void CoreInterface::PushCommandMode(CommandMode* mode) {
    view::PushCommandMode(mode);
}
void CoreInterface::DeleteMode(CommandMode* mode) {
    view::DeleteMode(mode);
}
bool CoreInterface::GetMessage(MSG& msg) {
    return view::GetMessage(msg);
}
void CoreInterface::TranslateAndDispatch(const MSG& msg) {
    view::TranslateAndDispatch(msg);
}
int CoreInterface::PointEventGuard() {
    return view::PointEventGuard();
}
IPoint2 CoreInterface::GetCursorPos() {
    return view::GetCursorPos();
}
IPoint2 CoreInterface::ScreenToClient(HWND hwnd, IPoint2 screen) {
    return view::ScreenToClient(hwnd, screen);
}
void CoreInterface::SetCursor(int libraryCursorId) {
    view::SetCursor(libraryCursorId);
}
void CoreInterface::SetCursorImage(const CursorResource& cursor) {
    view::SetCursorImage(cursor);
}

std::unique_ptr<Modifier> CoreInterface::CreateModifierInstance(SClass_ID sid, Class_ID cid) {
    // Both ids must match; the caller owns the modifier it gets.
    if (sid == OSM_CLASS_ID && cid == EDIT_POLY_MODIFIER_CLASS_ID)
        return std::make_unique<EditPolyModifier>();
    return nullptr;
}

IDerivedObject* CoreInterface::CreateDerivedObject(Object* obj) {
    // The scene takes the unique_ptr, so the returned pointer is borrowed and callers must not
    // delete it.
    return scene_.Adopt(std::make_unique<DerivedObject>(obj));
}

CoreInterface& TheCoreInterface() {
    // Built on the first call, so TheScene() is not needed during static initialisation.
    static CoreInterface core(TheScene());
    return core;
}

void InstallCoreInterface() {
    SetCoreInterface(&TheCoreInterface());
}

}  // namespace tarvex::host
