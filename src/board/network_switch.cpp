#include "board/network_switch.h"

namespace Corvane {

bool networkEnabled = true;

} // namespace Corvane
