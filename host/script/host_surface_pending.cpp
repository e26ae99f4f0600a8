// Stands in for the modelling kernel's script operations until they land: registers
// nothing. The source that defines RegisterModellingSurface for real replaces this file.
#include "host/script/host_surface.h"

namespace tarvex::host {

void RegisterModellingSurface() {}

}  // namespace tarvex::host
