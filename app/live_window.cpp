/*
 * Shows the host's viewports in an SDL window and turns mouse, keys, panels and typed lines into
 * view changes and script text. Run loops on the main thread: draw, handle window events, then
 * feed the lines a reader thread has queued. While a script waits for messages, WaitForInput draws
 * and reads events instead, and posts clicks and keys to the host's queue. Both paths share
 * HandleEvent, where toQueue tells them apart. Open must succeed before Run, and script steps go
 * through Guarded so that an error leaves the window open.
 */
#include "app/live_window.h"

#include <SDL2/SDL.h>
#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/display_lost.h"
#include "app/script_panels.h"
#include "host/image/bitmaps.h"
#include "host/scene/scene.h"
#include "host/script/engine.h"
#include "host/settings.h"
#include "host/view/input.h"
#include "host/view/navigation.h"
#include "host/view/viewport.h"
#include "platform/poly_mesh.h"
#include "platform/script_engine.h"
#include "platform/script_error.h"

namespace tarvex::app {

namespace {

using host::ScriptEngine;
namespace view = host::view;

// Lines typed in the terminal: read on their own thread, taken by the main thread.
class TerminalLines {
  public:
    // The thread starts at once and uses the other members, so thread_ has to stay the last one:
    // members are built in the order of their declaration.
    explicit TerminalLines(Uint32 wakeEvent) : wake_(wakeEvent), thread_([this] { Read(); }) {}
    ~TerminalLines() {
        stop_ = true;
        thread_.join();
    }

    bool Pop(std::string& line) {
        std::lock_guard lock(mutex_);
        if (lines_.empty()) return false;
        line = std::move(lines_.front());
        lines_.pop_front();
        return true;
    }

  private:
    // A read can bring half a line or several lines. Text after the last newline stays in partial
    // until the rest arrives: "ab", a newline and "cd" queue "ab" and keep "cd".
    void Read() {
        std::string partial;
        char buffer[4096];
        while (!stop_) {
            pollfd in{STDIN_FILENO, POLLIN, 0};
            // Short waits, so that the window's end is noticed soon.
            if (poll(&in, 1, 100) <= 0) continue;
            const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) return;  // the terminal closed: the window goes on without it
            partial.append(buffer, size_t(n));
            size_t end;
            bool any = false;
            while ((end = partial.find('\n')) != std::string::npos) {
                std::lock_guard lock(mutex_);
                lines_.push_back(partial.substr(0, end));
                partial.erase(0, end + 1);
                any = true;
            }
            // One event is enough however many lines came: it only ends the main loop's wait
            // early, and Run then pops all the queued lines.
            if (any) {
                SDL_Event e{};
                e.type = wake_;
                SDL_PushEvent(&e);
            }
        }
    }

    Uint32 wake_;
    std::mutex mutex_;
    std::deque<std::string> lines_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Virtual key codes of the host's key messages.
int KeyCode(SDL_Keycode key) {
    // SDL numbers letters, digits and F1 to F12 in unbroken runs, so an offset is enough: F5 gives
    // 0x70 + 4 = 0x74. A key without a code gives 0, which Key drops.
    if (key >= SDLK_a && key <= SDLK_z) return 'A' + int(key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return '0' + int(key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12) return 0x70 + int(key - SDLK_F1);
    switch (key) {
        case SDLK_ESCAPE:
            return 0x1B;
        case SDLK_LCTRL:
        case SDLK_RCTRL:
            return 0x11;
        case SDLK_LSHIFT:
        case SDLK_RSHIFT:
            return 0x10;
        case SDLK_LALT:
        case SDLK_RALT:
            return 0x12;
        case SDLK_RETURN:
            return 0x0D;
        case SDLK_SPACE:
            return 0x20;
        case SDLK_BACKSPACE:
            return 0x08;
        case SDLK_TAB:
            return 0x09;
        case SDLK_DELETE:
            return 0x2E;
        case SDLK_LEFT:
            return 0x25;
        case SDLK_UP:
            return 0x26;
        case SDLK_RIGHT:
            return 0x27;
        case SDLK_DOWN:
            return 0x28;
        default:
            return 0;
    }
}

view::KeyModifiers Modifiers() {
    const SDL_Keymod mod = SDL_GetModState();
    return {(mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0, (mod & KMOD_ALT) != 0};
}

// A script string literal of `text`.
std::string Quoted(const std::string& text) {
    // A quote or backslash in a path or name would otherwise end the literal early or change its
    // meaning: C:\a becomes "C:\\a".
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Script elements count from one and mesh arrays from zero: indices 0, 2 and 5 give #{1,3,6}. An
// empty list gives #{}, which selects nothing.
std::string BitArrayLiteral(const std::vector<int>& indices) {
    std::string out = "#{";
    for (size_t i = 0; i < indices.size(); ++i)
        out += (i ? "," : "") + std::to_string(indices[i] + 1);
    return out + "}";
}

// The scene's centre: where orbit turns around and what pan and zoom keep in view.
Point3 ScenePivot() {
    // Gathered anew on each call from the shown nodes' vertices, moved by each node's transform,
    // so it follows the latest edits. Dead vertices are left out, as they would stretch the box.
    Box3 box;
    for (host::SceneNode* node : host::TheScene().Nodes()) {
        if (node->IsHidden() || node->deleted) continue;
        MNMesh scratch;
        const MNMesh* mesh = node->TopMesh(scratch);
        if (!mesh) continue;
        const Matrix3 tm = node->GetObjectTM(0);
        for (int i = 0; i < mesh->numv; ++i)
            if (!mesh->v[size_t(i)].GetFlag(MN_DEAD)) box += mesh->v[size_t(i)].p * tm;
    }
    return box.IsEmpty() ? Point3() : box.Center();
}

// What the display's lost-connection handler reaches while the window runs.
class LiveWindowLost {
  public:
    virtual ~LiveWindowLost() = default;
    virtual void DisplayLost() = 0;
};

// OnDisplayLost takes a plain function pointer, which cannot carry an object, so the handler finds
// the window here. Open sets it and the destructor clears it; while it is null, a lost connection
// just ends the program.
LiveWindowLost* lostHandlerTarget = nullptr;

class LiveWindow final : public LiveWindowLost {
  public:
    LiveWindow(ScriptEngine& engine, const ViewOptions& options)
        : engine_(engine), options_(options) {}

    ~LiveWindow() override {
        // The input source holds this object's address, so it is taken away before anything is
        // freed.
        view::SetInputSource({});
        lostHandlerTarget = nullptr;
        for (auto& [id, cursor] : cursors_) SDL_FreeCursor(cursor);
        for (auto& [serial, shown] : images_) shown.Destroy();
        // Explicit, because the member would otherwise be destroyed after this body, when the
        // renderer and window given to the panels are already gone. Texture, renderer and window
        // then go in that order, each only if Open got that far.
        panels_.reset();
        if (texture_) SDL_DestroyTexture(texture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        // No SDL_Quit: the program ends right after the window, and quitting would unload the
        // X libraries that SDL opened, leaving their process-lifetime allocations without a
        // name that the leak checker's suppressions could match.
    }

    bool Open() {
        // The terminal's Ctrl+C belongs to the listener, not to the window library.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            std::fprintf(stderr, "tarvex view: cannot open a window: %s\n", SDL_GetError());
            return false;
        }
        window_ = SDL_CreateWindow("Tarvex", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   options_.width, options_.height, SDL_WINDOW_RESIZABLE);
        if (window_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (!window_ || !renderer_) {
            std::fprintf(stderr, "tarvex view: cannot open a window: %s\n", SDL_GetError());
            return false;
        }
        wakeEvent_ = SDL_RegisterEvents(1);
        panels_ = std::make_unique<ScriptPanels>(window_, renderer_);
        lostHandlerTarget = this;
        OnDisplayLost([] {
            if (lostHandlerTarget) lostHandlerTarget->DisplayLost();
        });
        Layout();
        view::SetInputSource([this] { return WaitForInput(); });
        return true;
    }

    // The reader thread belongs to a local object, so leaving Run stops and joins it. Lines typed
    // while the first file runs wait in its queue.
    int Run() {
        TerminalLines lines(wakeEvent_);
        if (!options_.file.empty()) RunFirstFile();
        Prompt();
        while (!closing_) {
            Present();
            SDL_Event e;
            // Waits at most 40 ms, so the picture is redrawn and Ctrl+C is looked at even when no
            // event comes. Waiting events are then drained together, or a burst of mouse moves
            // would cost one Present each.
            if (SDL_WaitEventTimeout(&e, 40)) {
                HandleEvent(e, false);
                while (!closing_ && SDL_PollEvent(&e)) HandleEvent(e, false);
            }
            std::string line;
            while (!closing_ && lines.Pop(line)) Feed(line);
            // Ctrl+C in the terminal while nothing runs ends the window.
            if (CheckInterrupt()) closing_ = true;
        }
        ClearInterrupt();
        std::printf("\n");
        std::fflush(stdout);
        return 0;
    }

    void DisplayLost() override {
        // The scene goes to a file before the program ends: the display cannot come back.
        std::error_code ec;
        // Errors go into ec instead of being thrown: this runs inside Xlib's error handler, and
        // the save is tried even if the folder could not be made.
        std::filesystem::create_directories(host::Settings().outDir, ec);
        const std::string path =
            std::filesystem::absolute(
                std::filesystem::path(host::Settings().outDir) / "recovered.obj", ec)
                .string();
        std::fprintf(stderr,
                     "tarvex view: lost the connection to the display; saving the scene to %s\n",
                     path.c_str());
        ExecuteMAXScriptScript(("exportFile " + Quoted(path) + " #noPrompt").c_str(), true);
        // The program leaves through std::_Exit, which need not write out buffered text.
        std::fflush(stdout);
        std::fflush(stderr);
    }

  private:
    struct Rect {
        int x = 0, y = 0, w = 1, h = 1;
        bool Contains(int px, int py) const {
            return px >= x && py >= y && px < x + w && py < y + h;
        }
    };

    static constexpr int kGap = 4;

    // A frame-buffer window of the library (a baked map, a canvas texture): the bitmap as it
    // was when it was last displayed.
    struct ImageWindow {
        SDL_Window* window = nullptr;
        SDL_Renderer* renderer = nullptr;
        SDL_Texture* texture = nullptr;
        // A texture belongs to its renderer and a renderer to its window, hence the order. The
        // reset to nulls lets a second call do nothing.
        void Destroy() {
            if (texture) SDL_DestroyTexture(texture);
            if (renderer) SDL_DestroyRenderer(renderer);
            if (window) SDL_DestroyWindow(window);
            *this = {};
        }
    };

    // Opens or refreshes a window for every display since the last look.
    void ShowDisplayedBitmaps() {
        const auto& displayed = host::image::DisplayedBitmaps();
        if (displayed.size() < displaysShown_) displaysShown_ = 0;  // the list was cleared
        for (; displaysShown_ < displayed.size(); ++displaysShown_) {
            const host::image::DisplayedBitmap& d = displayed[displaysShown_];
            host::image::HostBitmap* bitmap = host::image::FindBitmap(d.bitmapSerial);
            if (!bitmap || bitmap->Width() <= 0 || bitmap->Height() <= 0) continue;
            const int w = std::min(bitmap->Width(), 4096), h = std::min(bitmap->Height(), 4096);
            ImageWindow& shown = images_[d.bitmapSerial];
            if (shown.window) {
                int ow = 0, oh = 0;
                SDL_QueryTexture(shown.texture, nullptr, nullptr, &ow, &oh);
                if (ow != w || oh != h) shown.Destroy();
            }
            if (!shown.window) {
                shown.window = SDL_CreateWindow(d.title.c_str(), SDL_WINDOWPOS_UNDEFINED,
                                                SDL_WINDOWPOS_UNDEFINED, w, h, 0);
                if (shown.window)
                    shown.renderer = SDL_CreateRenderer(shown.window, -1, SDL_RENDERER_SOFTWARE);
                if (shown.renderer)
                    shown.texture = SDL_CreateTexture(shown.renderer, SDL_PIXELFORMAT_ABGR8888,
                                                      SDL_TEXTUREACCESS_STATIC, w, h);
                // One test covers all three steps, as a failed window or renderer leaves the
                // texture null. The emptied entry stays in images_, and the next display of this
                // bitmap tries again.
                if (!shown.texture) {
                    shown.Destroy();
                    continue;
                }
            }
            SDL_SetWindowTitle(shown.window, d.title.c_str());
            std::vector<std::uint32_t> rgba(size_t(w) * size_t(h));
            const auto& px = bitmap->Pixels();
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // Source rows are the bitmap's full width apart and target rows are w apart,
                    // so a wide picture is cropped, not sheared: with a width of 5000, row 1 is
                    // read from 5000 and written at 4096.
                    const BMM_Color_fl& c = px[size_t(y) * size_t(bitmap->Width()) + size_t(x)];
                    rgba[size_t(y) * size_t(w) + size_t(x)] = view::PackColor(c.r, c.g, c.b);
                }
            SDL_UpdateTexture(shown.texture, nullptr, rgba.data(), w * 4);
            SDL_RenderClear(shown.renderer);
            SDL_RenderCopy(shown.renderer, shown.texture, nullptr, nullptr);
            SDL_RenderPresent(shown.renderer);
        }
    }

    // A window event for an image window: closing it closes only it.
    bool ImageWindowEvent(const SDL_WindowEvent& e) {
        // True for any event of an image window, handled or not, so that HandleEvent does not take
        // its close or resize for the main window's.
        for (auto it = images_.begin(); it != images_.end(); ++it) {
            if (!it->second.window || SDL_GetWindowID(it->second.window) != e.windowID) continue;
            if (e.event == SDL_WINDOWEVENT_CLOSE) {
                it->second.Destroy();
                images_.erase(it);
            } else if (e.event == SDL_WINDOWEVENT_EXPOSED) {
                SDL_RenderClear(it->second.renderer);
                SDL_RenderCopy(it->second.renderer, it->second.texture, nullptr, nullptr);
                SDL_RenderPresent(it->second.renderer);
            }
            return true;
        }
        return false;
    }

    // Pointer and key events of other windows (the image windows) are not the viewports'.
    bool ForMainWindow(Uint32 windowID) const { return windowID == SDL_GetWindowID(window_); }

    // Views 0 and 1 form the top row, 2 and 3 the bottom one. At 1280 by 720 each is (1280 - 4) /
    // 2 = 638 by 358, and view 3 starts at 642, 362. An odd size leaves one pixel over.
    Rect ViewRect(int index) const {
        if (!fourViews_) return {0, 0, std::max(1, width_), std::max(1, height_)};
        const int w = std::max(1, (width_ - kGap) / 2), h = std::max(1, (height_ - kGap) / 2);
        return {(index % 2) * (w + kGap), (index / 2) * (h + kGap), w, h};
    }

    // Sizes the viewports to the window's layout.
    void Layout() {
        SDL_GetWindowSize(window_, &width_, &height_);
        width_ = std::clamp(width_, 1, 4096);
        height_ = std::clamp(height_, 1, 4096);
        for (int i = 0; i < view::ViewLayout::kCount; ++i) {
            // In the single layout only the active view is resized; another keeps its old size
            // until it becomes active and Present notices the difference.
            const Rect r = ViewRect(i);
            if (fourViews_ || i == view::Views().ActiveIndex())
                view::Views().At(i).SetSize(r.w, r.h);
        }
        if (texture_) SDL_DestroyTexture(texture_);
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888,
                                     SDL_TEXTUREACCESS_STREAMING, width_, height_);
        frame_.assign(size_t(width_) * size_t(height_), 0xff202020u);
    }

    // Composes the shown viewports' pictures (as last drawn, with whatever the tools drew over
    // them) into the window.
    void Present() {
        view::ViewLayout& views = view::Views();
        if (views.Active().camera().width != ViewRect(views.ActiveIndex()).w ||
            views.Active().camera().height != ViewRect(views.ActiveIndex()).h)
            Layout();
        std::fill(frame_.begin(), frame_.end(), 0xff202020u);
        for (int i = 0; i < view::ViewLayout::kCount; ++i) {
            if (!fourViews_ && i != views.ActiveIndex()) continue;
            const Rect r = ViewRect(i);
            const view::FrameBuffer& picture = views.At(i).Image();
            // The picture is as last drawn and may not match the rectangle yet, so only the part
            // both have is copied. At 1280 by 720, row 0 of view 3 goes to 362 * 1280 + 642 =
            // 464002.
            const int w = std::min(r.w, picture.width), h = std::min(r.h, picture.height);
            for (int y = 0; y < h; ++y)
                std::copy_n(&picture.color[size_t(y) * size_t(picture.width)], size_t(w),
                            &frame_[size_t(r.y + y) * size_t(width_) + size_t(r.x)]);
            // ABGR8888 keeps alpha in the top byte and red in the lowest, so this is an opaque
            // yellow frame around the active view.
            if (fourViews_ && i == views.ActiveIndex()) Outline(r, 0xff30d0f0u);
        }
        if (selecting_ && selectMoved_) {
            const Rect r = ViewRect(views.ActiveIndex());
            // A drag can run in any direction, hence the minimum, and its points are view pixels,
            // hence the offset. Both end pixels count: from x 50 back to 20 the width is 31.
            Outline({r.x + std::min(selectStart_.x, selectEnd_.x),
                     r.y + std::min(selectStart_.y, selectEnd_.y),
                     std::abs(selectEnd_.x - selectStart_.x) + 1,
                     std::abs(selectEnd_.y - selectStart_.y) + 1},
                    0xffffffffu);
        }
        SDL_UpdateTexture(texture_, nullptr, frame_.data(), width_ * 4);
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
        // Draw hands back what was pressed. The actions wait until the picture is shown, since a
        // handler may run a script that waits for messages and so calls Present again.
        std::vector<ScriptPanels::Action> actions = panels_->Draw(engine_);
        SDL_RenderPresent(renderer_);
        ShowCursor();
        // Panel buttons run their handlers between events; while a script reads messages
        // (a tracking run) the panels only show.
        if (!readingMessages_) RunPanelActions(actions);
        ShowDisplayedBitmaps();
    }

    void Outline(const Rect& r, std::uint32_t rgba) {
        // Pixels outside the window are dropped, because a selection drag may leave it with the
        // button held.
        auto put = [&](int x, int y) {
            if (x >= 0 && y >= 0 && x < width_ && y < height_)
                frame_[size_t(y) * size_t(width_) + size_t(x)] = rgba;
        };
        for (int x = r.x; x < r.x + r.w; ++x) put(x, r.y), put(x, r.y + r.h - 1);
        for (int y = r.y; y < r.y + r.h; ++y) put(r.x, y), put(r.x + r.w - 1, y);
    }

    // The library's cursors (1-bit masks) as real cursors; the arrow otherwise.
    void ShowCursor() {
        const int id = view::ShownCursor();
        if (id == shownCursor_) return;
        shownCursor_ = id;
        const CursorResource* image = view::ShownCursorImage();
        if (id == 0 || !image) {
            SDL_SetCursor(SDL_GetDefaultCursor());
            return;
        }
        // A reference into the map, so the cursor made below is kept for the next time and freed
        // by the destructor.
        SDL_Cursor*& cursor = cursors_[id];
        if (!cursor) {
            SDL_Surface* s =
                SDL_CreateRGBSurfaceWithFormat(0, 32, 32, 32, SDL_PIXELFORMAT_ABGR8888);
            if (!s) return;
            auto* px = static_cast<std::uint32_t*>(s->pixels);
            for (int y = 0; y < 32; ++y) {
                for (int x = 0; x < 32; ++x) {
                    // Bit 31 is the leftmost pixel: x = 0 shifts by 31, x = 31 by 0. A pixel with
                    // both bits set comes out white, the same as with the XOR bit alone.
                    const bool andBit = (image->andMask[y] >> (31 - x)) & 1u;
                    const bool xorBit = (image->xorMask[y] >> (31 - x)) & 1u;
                    // Transparent where the AND mask keeps the screen; white or black otherwise.
                    px[y * (s->pitch / 4) + x] = andBit && !xorBit ? 0u
                                                 : xorBit          ? 0xffffffffu
                                                                   : 0xff000000u;
                }
            }
            // SDL refuses a hot spot outside the surface, hence the clamp. It copies the pixels,
            // so the surface can be freed.
            cursor = SDL_CreateColorCursor(s, std::clamp(image->hotX, 0, 31),
                                           std::clamp(image->hotY, 0, 31));
            SDL_FreeSurface(s);
        }
        if (cursor) SDL_SetCursor(cursor);
    }

    void RunPanelActions(const std::vector<ScriptPanels::Action>& actions) {
        // An empty control name stands for closing the dialog itself. Each action has its own
        // Guarded, so an error in one is reported and the rest still run.
        for (const ScriptPanels::Action& a : actions) {
            if (a.control.empty())
                RunText("destroyDialog " + a.dialog);
            else if (a.changed)
                Guarded([&] { engine_.Change(a.dialog, a.control, a.value); });
            else
                Guarded([&] { engine_.Press(a.dialog, a.control); });
        }
    }

    // The input source of the host's queue while a script waits for messages (the tracking
    // mode's loop): window events become host messages.
    bool WaitForInput() {
        // False reports that the window is closing or Ctrl+C was pressed. This is checked again
        // after the events, which may have set closing_. Typed lines stay queued until Run has
        // control again.
        if (closing_ || CheckInterrupt()) return false;
        // Present drops panel actions while this is set, so a panel handler cannot start inside a
        // script that is still running.
        readingMessages_ = true;
        Present();
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, 40)) {
            HandleEvent(e, true);
            while (!closing_ && SDL_PollEvent(&e)) HandleEvent(e, true);
        }
        readingMessages_ = false;
        return !closing_ && !CheckInterrupt();
    }

    // The viewport under a window position (its index), and the position in its client pixels.
    int ViewAt(int x, int y, IPoint2& client) const {
        const int active = view::Views().ActiveIndex();
        for (int i = 0; i < view::ViewLayout::kCount; ++i) {
            if (!fourViews_ && i != active) continue;
            const Rect r = ViewRect(i);
            if (r.Contains(x, y)) {
                client = {x - r.x, y - r.y};
                return i;
            }
        }
        // In a gap or outside the window the position is relative to the active view and may be
        // negative, so a drag keeps following the mouse. At 1280 wide, x = 640 lies in the gap;
        // with view 1 active it gives 640 - 642 = -2.
        const Rect r = ViewRect(active);
        client = {x - r.x, y - r.y};
        return -1;
    }

    void HandleEvent(const SDL_Event& e, bool toQueue) {
        // Panels take events first, or a click on a button would also select in the view beneath
        // it. Window and quit events are kept from them, because closing and resizing are handled
        // here.
        if (e.type != SDL_WINDOWEVENT && e.type != SDL_QUIT && panels_->TakeEvent(e)) return;
        switch (e.type) {
            case SDL_QUIT:
                closing_ = true;
                break;
            case SDL_WINDOWEVENT:
                if (ImageWindowEvent(e.window)) break;
                if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) Layout();
                // SDL sends SDL_QUIT by itself when the last window closes; with image windows
                // still open, the main window's close arrives only as this event.
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) closing_ = true;
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (ForMainWindow(e.button.windowID)) MouseButton(e.button, true, toQueue);
                break;
            case SDL_MOUSEBUTTONUP:
                if (ForMainWindow(e.button.windowID)) MouseButton(e.button, false, toQueue);
                break;
            case SDL_MOUSEMOTION:
                if (ForMainWindow(e.motion.windowID)) MouseMotion(e.motion, toQueue);
                break;
            case SDL_MOUSEWHEEL:
                if (ForMainWindow(e.wheel.windowID))
                    view::Zoom(view::Views().Active(), ScenePivot(), float(e.wheel.y));
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                if (ForMainWindow(e.key.windowID)) Key(e.key, toQueue);
                break;
            default:
                break;
        }
    }

    void MouseButton(const SDL_MouseButtonEvent& b, bool down, bool toQueue) {
        IPoint2 client;
        const int index = ViewAt(b.x, b.y, client);
        // Handled before the queue, so the view can be moved while a script waits for clicks.
        // lastNav_ starts at the press, or the first motion would jump by the distance from the
        // last drag.
        if (b.button == SDL_BUTTON_MIDDLE) {
            navigating_ = down;
            lastNav_ = {b.x, b.y};
            return;
        }
        if (toQueue) {
            if (b.button == SDL_BUTTON_LEFT)
                view::PostMouse(down ? view::MouseAction::Down : view::MouseAction::Up, client,
                                Modifiers());
            else if (b.button == SDL_BUTTON_RIGHT)
                view::PostMouse(down ? view::MouseAction::RightDown : view::MouseAction::RightUp,
                                client, Modifiers());
            return;
        }
        if (b.button != SDL_BUTTON_LEFT) return;
        if (down) {
            if (index >= 0 && index != view::Views().ActiveIndex()) view::Views().SetActive(index);
            ViewAt(b.x, b.y, client);
            selecting_ = true;
            selectMoved_ = false;
            selectStart_ = selectEnd_ = client;
        } else if (selecting_) {
            // selecting_ is set only by a press handled here, so a release whose press went to a
            // panel or a script does not select.
            selecting_ = false;
            selectEnd_ = client;
            Select();
        }
    }

    void MouseMotion(const SDL_MouseMotionEvent& m, bool toQueue) {
        IPoint2 client;
        ViewAt(m.x, m.y, client);
        if (navigating_) {
            // Steps are measured from the previous motion, not from the press. Alt is read each
            // time, so a drag can change between orbit and pan midway.
            const float dx = float(m.x - lastNav_.x), dy = float(m.y - lastNav_.y);
            lastNav_ = {m.x, m.y};
            if (Modifiers().alt)
                view::Orbit(view::Views().Active(), ScenePivot(), dx, dy);
            else
                view::Pan(view::Views().Active(), ScenePivot(), dx, dy);
            return;
        }
        if (toQueue) {
            view::PostMouse(view::MouseAction::Move, client, Modifiers());
            return;
        }
        view::SetCursorClientPos(client);
        if (selecting_) {
            selectEnd_ = client;
            // More than two pixels on either axis makes a drag: from x 100, 102 is still a click
            // and 103 is not. Once set it stays, so coming back to the start does not turn the
            // drag into a click.
            selectMoved_ |=
                std::abs(client.x - selectStart_.x) > 2 || std::abs(client.y - selectStart_.y) > 2;
        }
    }

    void Key(const SDL_KeyboardEvent& k, bool toQueue) {
        const int code = KeyCode(k.keysym.sym);
        // Repeats of a held key go no further, so holding Z zooms once and a script sees one
        // key-down.
        if (code == 0 || k.repeat) return;
        const bool down = k.type == SDL_KEYDOWN;
        // While a script reads messages (a tracking run) keys are its alone.
        if (toQueue) {
            view::PostKey(down, code);
            return;
        }
        // Tracking keeps Control held from one run to the next until a Control key-up reaches
        // a run: a release between runs waits in the queue for the next one, never swallowed.
        if (!down && code == 0x11) {
            view::PostKey(false, code);
            return;
        }
        if (!down) return;
        const view::KeyModifiers mods = Modifiers();
        // Bindings come before the built-in keys and can replace them, but combinations with Ctrl
        // or Alt do not reach them. Shift does not matter here.
        if (!mods.ctrl && !mods.alt && BoundKey(code)) return;
        if (mods.ctrl && code == 'Z') return RunText("max undo");
        if (mods.ctrl && code == 'Y') return RunText("max redo");
        if (mods.alt && code == 'W') {
            fourViews_ = !fourViews_;
            Layout();
            return;
        }
        // Without this, Ctrl+T would act as the plain T shortcut.
        if (mods.ctrl || mods.alt) return;
        switch (code) {
            case 'Z':
                return RunText("viewport.zoomExtents()");
            case 'T':
                return RunText("viewport.setType #top");
            case 'F':
                return RunText("viewport.setType #front");
            case 'L':
                return RunText("viewport.setType #left");
            case 'P':
                return RunText("viewport.setType #perspective");
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
                return RunText(fmt::format("subobjectLevel = {}", code - '0'));
            default:
                break;
        }
    }

    bool BoundKey(int code) {
        bool bound = false;
        Guarded([&] { bound = view::RunKeyBinding(code); });
        return bound;
    }

    // Click and drag selection at the level of the first selected node, or of nodes at
    // object level.
    void Select() {
        view::Viewport& vp = view::Views().Active();
        const view::Camera& camera = vp.camera();
        const view::KeyModifiers mods = Modifiers();
        const Box2 rect(selectStart_, selectEnd_);
        auto& scene = host::TheScene();
        host::SceneNode* target = scene.selection.empty() ? nullptr : scene.selection.front();
        MNMesh scratch;
        const MNMesh* mesh = target ? target->TopMesh(scratch) : nullptr;
        const int level = mesh ? mesh->selLevel : MNM_SL_OBJECT;
        if (!mesh || level == MNM_SL_OBJECT || !target->BasePoly()) {
            // Nodes are picked by the release point alone; the rectangle serves only vertices,
            // edges and faces.
            SelectNodes(camera, mods);
            return;
        }
        const Matrix3 tm = target->GetObjectTM(0);
        std::vector<int> picked;
        if (selectMoved_) {
            picked = view::ElementsInside(camera, *mesh, tm, level, rect);
        } else {
            // A negative result means that nothing was hit; picked then stays empty, and a plain
            // click clears the element selection.
            const int hit = view::PickElement(camera, vp.Image(), *mesh, tm, level, selectEnd_);
            if (hit >= 0) picked.push_back(hit);
        }
        const int count = level == MNM_SL_VERTEX ? mesh->numv
                          : level == MNM_SL_EDGE ? mesh->nume
                                                 : mesh->numf;
        // One mark per element, starting empty for a plain click and from the present selection
        // with Ctrl or Alt. With 2 and 5 selected, Ctrl and a pick of 7 gives 2, 5, 7, sent as
        // #{3,6,8}; Alt and a pick of 5 leaves 2, sent as #{3}. With both keys held, Alt wins.
        std::vector<std::uint8_t> chosen(size_t(count), 0);
        if (mods.ctrl || mods.alt) {
            for (int i = 0; i < count; ++i) {
                const MNFlagged& el =
                    level == MNM_SL_VERTEX ? static_cast<const MNFlagged&>(mesh->v[size_t(i)])
                    : level == MNM_SL_EDGE ? static_cast<const MNFlagged&>(mesh->e[size_t(i)])
                                           : static_cast<const MNFlagged&>(mesh->f[size_t(i)]);
                chosen[size_t(i)] = el.GetFlag(MN_SEL) ? 1 : 0;
            }
        }
        for (int i : picked) chosen[size_t(i)] = mods.alt ? 0 : 1;
        std::vector<int> indices;
        for (int i = 0; i < count; ++i)
            if (chosen[size_t(i)]) indices.push_back(i);
        const char* what = level == MNM_SL_VERTEX ? "Vert" : level == MNM_SL_EDGE ? "Edge" : "Face";
        // The change goes through script text inside an undo record, so Ctrl+Z can take it back.
        // The script receives the whole new selection, not the difference.
        RunText(fmt::format("undo \"Select\" on (polyop.set{}Selection selection[1] {})", what,
                            BitArrayLiteral(indices)));
    }

    void SelectNodes(const view::Camera& camera, const view::KeyModifiers& mods) {
        host::SceneNode* hit = nullptr;
        for (host::SceneNode* node : host::TheScene().Nodes()) {
            if (node->IsHidden() || node->deleted) continue;
            MNMesh scratch;
            const MNMesh* mesh = node->TopMesh(scratch);
            if (mesh && view::HitsMesh(camera, *mesh, node->GetObjectTM(0), selectEnd_)) {
                hit = node;
                break;
            }
        }
        if (!hit) {
            // With Ctrl or Alt held a miss keeps the selection, so a slip does not lose what was
            // gathered.
            if (!mods.ctrl && !mods.alt) RunText("clearSelection()");
            return;
        }
        const char* fn = mods.alt ? "deselect" : mods.ctrl ? "selectMore" : "select";
        RunText(fmt::format("{} (getNodeByName {})", fn, Quoted(hit->name)));
    }

    // Runs a script step and reports its error in the terminal; the window stays.
    template <class Body>
    void Guarded(Body body) {
        try {
            body();
        } catch (const ScriptError& e) {
            ReportError(e);
        } catch (const std::exception& e) {
            // Text the script printed before failing is written out first, so it comes before the
            // error although the two use different streams.
            std::fflush(stdout);
            std::fprintf(stderr, "-- %s\n", e.what());
        }
        // An interrupt that ended the step is spent; the next Ctrl+C is for the window.
        ClearInterrupt();
        std::fflush(stdout);
    }

    void RunText(const std::string& text) {
        Guarded([&] { engine_.Run(text); });
    }

    void ReportError(const ScriptError& e) {
        std::string out = "-- ";
        // Every line of the message gets the mark, so a two-line error prints as two lines that
        // each begin with "-- ".
        for (char c : e.Describe()) out += c == '\n' ? std::string("\n-- ") : std::string(1, c);
        engine_.Print(out + "\n");
    }

    void Prompt() {
        std::printf("tarvex> ");
        std::fflush(stdout);
    }

    // A typed line: run once the text so far is complete, like the listener.
    void Feed(const std::string& line) {
        // Text that IsIncomplete finds unfinished stays in typed_ with no new prompt. Later lines
        // are added to it, and the whole then runs as one text.
        typed_ += line;
        typed_ += '\n';
        if (engine_.IsIncomplete(typed_)) return;
        // typed_ is emptied before the run, so the next line starts anew even if this text fails.
        // The clear is needed because a moved-from string may hold anything.
        const std::string text = std::move(typed_);
        typed_.clear();
        Guarded([&] {
            engine_.Run(text, {}, [this](const Value& v) { engine_.Print(v.ToString() + "\n"); });
        });
        Prompt();
    }

    void RunFirstFile() {
        const std::string& file = options_.file;
        std::string ext = std::filesystem::path(file).extension().string();
        // Lower case makes MODEL.OBJ count as .obj; any other extension, or none, is run as a
        // script. tolower is undefined for most negative values, hence the unsigned char.
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        if (ext == ".obj") {
            RunText("importFile " + Quoted(file) + " #noPrompt; viewport.zoomExtents()");
            return;
        }
        Guarded([&] { engine_.RunFile(file); });
    }

    ScriptEngine& engine_;
    ViewOptions options_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    std::map<int, SDL_Cursor*> cursors_;
    std::map<int, ImageWindow> images_;  // by bitmap serial
    std::unique_ptr<ScriptPanels> panels_;
    bool readingMessages_ = false;
    size_t displaysShown_ = 0;
    int shownCursor_ = -1;
    Uint32 wakeEvent_ = 0;
    int width_ = 1, height_ = 1;
    std::vector<std::uint32_t> frame_;
    bool fourViews_ = false;
    bool closing_ = false;
    bool navigating_ = false;
    // In window pixels, while the two selection points below are in the pixels of a view.
    IPoint2 lastNav_;
    bool selecting_ = false, selectMoved_ = false;
    IPoint2 selectStart_, selectEnd_;
    std::string typed_;
};

}  // namespace

// Gives 2 when no window could be opened and otherwise Run's 0. The window object is local, so the
// input source and the lost-display pointer are cleared before the caller goes on.
int RunLiveWindow(ScriptEngine& engine, const ViewOptions& options) {
    LiveWindow window(engine, options);
    if (!window.Open()) return 2;
    return window.Run();
}

}  // namespace tarvex::app
