// importFile / exportFile (OBJ). Filled in with the OBJ reader and writer.
#include "host/script/host_values.h"

namespace tarvex::host {

void InstallFileFunctions() {}

}  // namespace tarvex::host
