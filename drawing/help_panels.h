// The help panels' script texts, for tests and diagnostics: panel 0 is TarvHelpBuild, then
// Connect, VedovEdud, Border, Move, Optimizer, RudiZiro, ReraDedo, ZedeVadide, RizeDiride,
// PolyBranch and Splines.
#pragma once

#include <string>

namespace tarvex {

int HelpPanelCount();
// The rollout definition and createDialog call that panel `index` runs; empty when out of
// range.
std::string HelpPanelScript(int index);

}  // namespace tarvex
