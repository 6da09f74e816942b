/*
 * Connects the file-naming options to their loaders, so that setting one takes effect through its
 * handler.
 */
#include "uci/file_options.h"

#include "nnue/network_setup.h"
#include "syzygy/tablebase.h"
#include "uci/command_line.h"
#include "uci/options.h"

namespace Corvane {

void load_network_from_options() {
    Eval::NNUE::init(option("Use NNUE").as_text() == "true", option("EvalFile").as_text(),
                     {Eval::NNUE::embedded_network(), command_line_info().binaryDirectory});
}

void attach_network_to_options() {
    // Both handlers ignore the option passed in and reread the two current values, so "Use NNUE"
    // and "EvalFile" may be set in either order.
    option("Use NNUE").set_handler([](const EngineOption&) { load_network_from_options(); });
    option("EvalFile").set_handler([](const EngineOption&) { load_network_from_options(); });
    load_network_from_options();
}

void attach_tablebase_options() {
    option("SyzygyPath").set_handler([](const EngineOption& o) { Syzygy::init(o.as_text()); });
}

} // namespace Corvane
