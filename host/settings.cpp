/*
 * Holds the process-wide host settings, created with their defaults on first use.
 */
#include "host/settings.h"

namespace tarvex::host {

HostSettings& Settings() {
    static HostSettings settings;
    return settings;
}

}  // namespace tarvex::host
