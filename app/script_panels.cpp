#include "app/script_panels.h"

#include <imgui.h>
#include <backends/imgui_impl_sdl.h>

#include <cstddef>

#include "host/script/engine.h"

namespace tarvex::app {

namespace {

// Draws the panels' triangles with the window's renderer.
void RenderDrawData(SDL_Renderer* renderer, ImDrawData* data) {
    SDL_Rect oldClip;
    SDL_RenderGetClipRect(renderer, &oldClip);
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        const ImDrawVert* vtx = list->VtxBuffer.Data;
        const ImDrawIdx* idx = list->IdxBuffer.Data;
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback) continue;
            const SDL_Rect clip{int(cmd.ClipRect.x), int(cmd.ClipRect.y), int(cmd.ClipRect.z - cmd.ClipRect.x),
                                int(cmd.ClipRect.w - cmd.ClipRect.y)};
            if (clip.w <= 0 || clip.h <= 0) continue;
            SDL_RenderSetClipRect(renderer, &clip);
            const ImDrawVert* v = vtx + cmd.VtxOffset;
            const auto* base = reinterpret_cast<const char*>(v);
            SDL_RenderGeometryRaw(renderer, static_cast<SDL_Texture*>(cmd.TextureId),
                                  reinterpret_cast<const float*>(base + offsetof(ImDrawVert, pos)), sizeof(ImDrawVert),
                                  reinterpret_cast<const SDL_Color*>(base + offsetof(ImDrawVert, col)), sizeof(ImDrawVert),
                                  reinterpret_cast<const float*>(base + offsetof(ImDrawVert, uv)), sizeof(ImDrawVert),
                                  list->VtxBuffer.Size - int(cmd.VtxOffset), idx + cmd.IdxOffset, int(cmd.ElemCount),
                                  sizeof(ImDrawIdx));
        }
    }
    SDL_RenderSetClipRect(renderer, oldClip.w > 0 ? &oldClip : nullptr);
}

}  // namespace

ScriptPanels::ScriptPanels(SDL_Window* window, SDL_Renderer* renderer) : renderer_(renderer) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // no panel layout file beside the user's files
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    ImGui::StyleColorsLight();
    ImGui_ImplSDL2_InitForSDLRenderer(window);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    font_ = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, w, h);
    if (font_) {
        SDL_UpdateTexture(font_, nullptr, pixels, w * 4);
        SDL_SetTextureBlendMode(font_, SDL_BLENDMODE_BLEND);
    }
    io.Fonts->SetTexID(static_cast<ImTextureID>(font_));
}

ScriptPanels::~ScriptPanels() {
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    if (font_) SDL_DestroyTexture(font_);
}

bool ScriptPanels::TakeEvent(const SDL_Event& e) {
    ImGui_ImplSDL2_ProcessEvent(&e);
    const ImGuiIO& io = ImGui::GetIO();
    switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEWHEEL:
        case SDL_MOUSEMOTION: return io.WantCaptureMouse;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
        case SDL_TEXTINPUT: return io.WantCaptureKeyboard;
        default: return false;
    }
}

std::vector<ScriptPanels::Action> ScriptPanels::Draw(host::ScriptEngine& engine) {
    std::vector<Action> actions;
    const std::vector<host::DialogInfo> dialogs = engine.OpenDialogs();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    float y = 10.0f;
    for (const host::DialogInfo& d : dialogs) {
        ImGui::SetNextWindowPos(ImVec2(10.0f, y), ImGuiCond_FirstUseEver);
        if (d.width > 0 && d.height > 0)
            ImGui::SetNextWindowSize(ImVec2(float(d.width), float(d.height)), ImGuiCond_FirstUseEver);
        y += float(d.height > 0 ? d.height : 120) + 10.0f;
        bool open = true;
        const std::string title = (d.title.empty() ? d.name : d.title) + "##" + d.name;
        if (ImGui::Begin(title.c_str(), &open)) {
            for (const host::DialogControl& c : d.controls) {
                const std::string label = c.caption + "##" + c.name;
                if (c.type == "button") {
                    if (ImGui::Button(label.c_str())) actions.push_back({d.name, c.name});
                } else {
                    ImGui::TextUnformatted(c.caption.c_str());
                }
            }
        }
        ImGui::End();
        if (!open) actions.push_back({d.name, ""});
    }
    ImGui::Render();
    RenderDrawData(renderer_, ImGui::GetDrawData());
    return actions;
}

}  // namespace tarvex::app
