/*
 * Shows the open script dialogs as Dear ImGui windows and draws them with SDL's renderer. Events
 * pass through TakeEvent first; Draw then builds the widgets afresh from the engine's dialogs each
 * frame, sends the triangles through RenderDrawData and answers what the user did. No handler runs
 * here and no dialog is changed: a new checkbox or spinner value lasts only if the caller applies
 * the returned action to the engine, since the next frame reads the control's properties again.
 * All methods share ImGui's current context, which lives as long as the ScriptPanels object.
 */
#include "app/script_panels.h"

#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <string_view>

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
            // ImGui gives two corners, SDL wants a corner and a size: (10, 20, 110, 70) becomes x
            // 10, y 20, width 100, height 50.
            const SDL_Rect clip{int(cmd.ClipRect.x), int(cmd.ClipRect.y),
                                int(cmd.ClipRect.z - cmd.ClipRect.x),
                                int(cmd.ClipRect.w - cmd.ClipRect.y)};
            if (clip.w <= 0 || clip.h <= 0) continue;
            SDL_RenderSetClipRect(renderer, &clip);
            // The indices of a command count from its own VtxOffset. ImGui relies on this because
            // the constructor sets RendererHasVtxOffset, which lets one list hold more vertices
            // than a 16-bit index can reach.
            const ImDrawVert* v = vtx + cmd.VtxOffset;
            const auto* base = reinterpret_cast<const char*>(v);
            // Position, colour and texture coordinates are interleaved in ImDrawVert, so the three
            // pointers start at different fields and share one stride.
            SDL_RenderGeometryRaw(
                renderer, static_cast<SDL_Texture*>(cmd.TextureId),
                reinterpret_cast<const float*>(base + offsetof(ImDrawVert, pos)),
                sizeof(ImDrawVert),
                reinterpret_cast<const SDL_Color*>(base + offsetof(ImDrawVert, col)),
                sizeof(ImDrawVert), reinterpret_cast<const float*>(base + offsetof(ImDrawVert, uv)),
                sizeof(ImDrawVert), list->VtxBuffer.Size - int(cmd.VtxOffset), idx + cmd.IdxOffset,
                int(cmd.ElemCount), sizeof(ImDrawIdx));
        }
    }
    // SDL reports an empty rectangle when clipping was off. Passing that back would set an empty
    // clip, so null is used to switch clipping off again.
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
    // On a little-endian machine ABGR8888 lies in memory as the bytes R, G, B, A, the order the
    // font atlas delivers. The pixels stay the atlas's property.
    font_ = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, w, h);
    if (font_) {
        SDL_UpdateTexture(font_, nullptr, pixels, w * 4);
        SDL_SetTextureBlendMode(font_, SDL_BLENDMODE_BLEND);
    }
    // This value comes back as TextureId in the draw commands, where RenderDrawData casts it to an
    // SDL_Texture again.
    io.Fonts->SetTexID(static_cast<ImTextureID>(font_));
}

// The SDL backend needs the context for its shutdown, so it goes first. The object must be
// destroyed before the renderer, which would free the font texture with it.
ScriptPanels::~ScriptPanels() {
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    if (font_) SDL_DestroyTexture(font_);
}

// ImGui sees every event, even those left to the viewports, to keep its button and key state
// right. The capture flags date from the last NewFrame.
bool ScriptPanels::TakeEvent(const SDL_Event& e) {
    ImGui_ImplSDL2_ProcessEvent(&e);
    const ImGuiIO& io = ImGui::GetIO();
    switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEWHEEL:
        case SDL_MOUSEMOTION:
            return io.WantCaptureMouse;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
        case SDL_TEXTINPUT:
            return io.WantCaptureKeyboard;
        default:
            return false;
    }
}

namespace {

// Ignores case in the control's type only, so `type` must be given in lower case: "CheckBox"
// matches "checkbox".
bool IsType(const host::DialogControl& c, std::string_view type) {
    if (c.type.size() != type.size()) return false;
    for (size_t i = 0; i < type.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(c.type[i])) != type[i]) return false;
    return true;
}

bool BoolProperty(const host::DialogControl& c, std::string_view name) {
    const Value* v = c.Find(name);
    return v && v->Kind() == ValueKind::Bool && v->AsBool();
}

// A spinner's range and value: `range:[low, high, value]` as given, the value the user set
// last (`value`), and `type:#integer`.
struct SpinnerSetting {
    float low = 0.0f, high = 100.0f, value = 0.0f;
    bool integer = false;
};

// The user's value overrides the third number of the range, and the result is clamped: [0, 10, 25]
// starts at 10, and a later value of 4 gives 4.
SpinnerSetting SpinnerOf(const host::DialogControl& c) {
    SpinnerSetting s;
    if (const Value* range = c.Find("range"); range && range->Kind() == ValueKind::Point3) {
        const Point3 r = range->AsPoint3();
        // A reversed or non-finite range keeps 0 to 100, which also guarantees the low <= high
        // that std::clamp requires.
        if (std::isfinite(r.x) && std::isfinite(r.y) && r.x <= r.y) {
            s.low = r.x;
            s.high = r.y;
        }
        s.value = r.z;
    }
    if (const Value* type = c.Find("type"); type && type->Kind() == ValueKind::Name)
        s.integer = type->ToDisplayString() == "integer";
    if (const Value* v = c.Find("value"); v && v->IsNumber()) s.value = v->AsFloat();
    // NaN would pass through the clamp unchanged, so it is replaced first.
    if (!std::isfinite(s.value)) s.value = s.low;
    s.value = std::clamp(s.value, s.low, s.high);
    return s;
}

}  // namespace

std::vector<ScriptPanels::Action> ScriptPanels::Draw(host::ScriptEngine& engine) {
    std::vector<Action> actions;
    const std::vector<host::DialogInfo> dialogs = engine.OpenDialogs();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    float y = 10.0f;
    for (const host::DialogInfo& d : dialogs) {
        ImGui::SetNextWindowPos(ImVec2(10.0f, y), ImGuiCond_FirstUseEver);
        if (d.width > 0 && d.height > 0)
            ImGui::SetNextWindowSize(ImVec2(float(d.width), float(d.height)),
                                     ImGuiCond_FirstUseEver);
        // Stacks new panels downwards: after one of height 200 at y = 10 the next starts at 220,
        // after one without a height at 140. FirstUseEver leaves panels the user has moved alone.
        y += float(d.height > 0 ? d.height : 120) + 10.0f;
        bool open = true;
        // ImGui hides what follows ## but counts it in the identity, so dialogs with equal titles
        // stay separate.
        const std::string title = (d.title.empty() ? d.name : d.title) + "##" + d.name;
        if (ImGui::Begin(title.c_str(), &open)) {
            for (const host::DialogControl& c : d.controls) {
                const std::string label = c.caption + "##" + c.name;
                if (c.type == "button") {
                    if (ImGui::Button(label.c_str()))
                        actions.push_back({d.name, c.name, false, Value()});
                } else if (IsType(c, "checkbox") || IsType(c, "checkbutton")) {
                    bool checked = BoolProperty(c, "checked");
                    if (ImGui::Checkbox(label.c_str(), &checked))
                        actions.push_back({d.name, c.name, true, Value::Bool(checked)});
                } else if (IsType(c, "spinner") || IsType(c, "slider")) {
                    const SpinnerSetting spin = SpinnerOf(c);
                    float v = spin.value;
                    // One pixel of dragging moves 1/200 of the range, 0.5 for 0 to 100. The floor
                    // keeps a tiny range draggable.
                    const float speed = std::max((spin.high - spin.low) / 200.0f, 0.001f);
                    const char* format = spin.integer ? "%.0f" : "%.3f";
                    if (ImGui::DragFloat(label.c_str(), &v, speed, spin.low, spin.high, format)) {
                        // A number typed into the field can lie outside the limits, and ImGui
                        // applies none when low equals high.
                        v = std::clamp(v, spin.low, spin.high);
                        actions.push_back(
                            {d.name, c.name, true,
                             spin.integer ? Value::Integer(int(std::lround(v))) : Value::Float(v)});
                    }
                } else {
                    ImGui::TextUnformatted(c.caption.c_str());
                }
            }
        }
        // End is due even when Begin returns false for a collapsed panel.
        ImGui::End();
        if (!open) actions.push_back({d.name, "", false, Value()});
    }
    ImGui::Render();
    RenderDrawData(renderer_, ImGui::GetDrawData());
    return actions;
}

}  // namespace tarvex::app
