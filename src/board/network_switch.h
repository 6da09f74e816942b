// Whether the network evaluation is in use ("Use NNUE"); moves record moved pieces only then.
#pragma once

namespace Corvane {

extern bool networkEnabled;

} // namespace Corvane
