// The options that name files: the network ("Use NNUE", "EvalFile") and the tablebase
// directories ("SyzygyPath"). Their handlers hand the new value to the loader below.
#pragma once

namespace Corvane {

// Loads the network "EvalFile" names (and sets whether it is used from "Use NNUE"), looking
// in the program's directory last.
void load_network_from_options();

// Start-up: loads the network now and again whenever "Use NNUE" or "EvalFile" change.
void attach_network_to_options();

// Lets "SyzygyPath" rebuild the registry whenever it is set.
void attach_tablebase_options();

} // namespace Corvane
