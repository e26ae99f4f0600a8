// The dialogs and rollouts that scripts open (createDialog), drawn as panels over the live
// window: labels and hyperlinks as text, buttons that run the control's `pressed` handler, and
// the panel's close box destroying the dialog. Other controls show their caption.
#pragma once

#include <SDL2/SDL.h>

#include <string>
#include <vector>

#include "platform/script_value.h"

namespace tarvex::host {
class ScriptEngine;
}

namespace tarvex::app {

class ScriptPanels {
  public:
    ScriptPanels(SDL_Window* window, SDL_Renderer* renderer);
    ~ScriptPanels();
    ScriptPanels(const ScriptPanels&) = delete;
    ScriptPanels& operator=(const ScriptPanels&) = delete;

    // Hands the event to the panels; true when a panel takes it (the pointer is over a panel,
    // or a panel has the keyboard), so the viewports do not see it.
    bool TakeEvent(const SDL_Event& e);

    // What the user did on the panels in the last frame, for the caller to run as scripts.
    struct Action {
        std::string dialog, control;  // control empty: the panel was closed
        bool changed = false;         // a checkbox or spinner took `value` (else: pressed)
        Value value;
    };
    // Draws the open dialogs over what the renderer holds; answers the actions of the frame.
    std::vector<Action> Draw(host::ScriptEngine& engine);

  private:
    SDL_Renderer* renderer_;
    SDL_Texture* font_ = nullptr;
};

}  // namespace tarvex::app
