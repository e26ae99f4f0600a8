// The host's core interface (Interface in platform/host.h) over the scene. Scene, edit-mode,
// instance-creation and prompt services are answered here; the viewport, window, cursor,
// message and command-mode services are forwarded to host/view/view_services.h.
#pragma once

#include <string>
#include <vector>

#include "host/scene/scene.h"
#include "platform/host.h"

namespace tarvex::host {

class CoreInterface : public Interface {
  public:
    explicit CoreInterface(Scene& scene) : scene_(scene) {}

    // The time is always 0 in this host.
    TimeValue GetTime() override { return 0; }
    ViewExp* GetActiveViewExp() override;
    void ReleaseViewExp(ViewExp* vpt) override;
    ViewExp* GetViewExp(HWND hwnd) override;
    void RedrawViews(TimeValue t, DWORD flags = REDRAW_NORMAL) override;
    void PushCommandMode(CommandMode* mode) override;
    void DeleteMode(CommandMode* mode) override;
    void PushPrompt(const std::string& text) override { prompts_.push_back(text); }
    // Popping an empty prompt stack does nothing.
    void PopPrompt() override {
        if (!prompts_.empty()) prompts_.pop_back();
    }
    bool GetMessage(MSG& msg) override;
    void TranslateAndDispatch(const MSG& msg) override;
    int PointEventGuard() override;
    int GetEditMode() override { return scene_.editMode; }
    void SetEditMode(int mode) override { scene_.editMode = mode; }
    // The modifier panel's current object.
    Animatable* GetCurEditObject() override { return scene_.modPanelCurrent; }
    // An Edit Poly modifier for (OSM_CLASS_ID, EDIT_POLY_MODIFIER_CLASS_ID); null otherwise.
    std::unique_ptr<Modifier> CreateModifierInstance(SClass_ID sid, Class_ID cid) override;
    // A new derived object over `obj`, owned by the scene.
    IDerivedObject* CreateDerivedObject(Object* obj) override;
    IPoint2 GetCursorPos() override;
    IPoint2 ScreenToClient(HWND hwnd, IPoint2 screen) override;
    void SetCursor(int libraryCursorId) override;
    void SetCursorImage(const CursorResource& cursor) override;

    // The status prompt stack, oldest first.
    const std::vector<std::string>& Prompts() const { return prompts_; }
    void Reset() { prompts_.clear(); }

  private:
    Scene& scene_;
    std::vector<std::string> prompts_;
};

// The host's one core interface over TheScene(); InstallCoreInterface makes it the one
// GetCOREInterface() returns.
CoreInterface& TheCoreInterface();
void InstallCoreInterface();

}  // namespace tarvex::host
