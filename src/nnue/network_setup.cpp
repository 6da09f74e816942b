/*
 * Finds and loads the requested network, and reports whether the engine can evaluate with it.
 * Loading records the requested name and the name actually loaded, and stays silent on failure.
 * The later check compares the two, prints the outcome and ends the process if a required network
 * is absent, so init has to run before the check for a new request to count.
 */
#include "nnue/network_setup.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "board/network_switch.h"
#include "nnue/architecture.h"
#include "nnue/memory_buffer.h"
#include "nnue/network.h"
#include "platform/process_exit.h"
#include "platform/sync_output.h"

#ifndef CORVANE_NETWORK_URL
#define CORVANE_NETWORK_URL "https://corvane.invalid/networks/"
#endif

namespace Corvane::Eval::NNUE {

namespace {

constexpr const char* InternalSource = "<internal>";

// What init was last asked to load; the option's default until then.
std::string requestedNetworkName = DefaultNetworkName;

} // namespace

void init(bool useNnue, const std::string& evalFile, const NetworkSources& sources) {
    requestedNetworkName = evalFile;
    networkEnabled       = useNnue;
    // Parameters already loaded stay in place, so switching back on with the same name reads
    // nothing.
    if (!useNnue) return;

    for (const std::string& source :
         {std::string(InternalSource), std::string(), sources.programDirectory}) {
        // Ends the search after a success, and also skips loading when the name is unchanged, even
        // if the file's contents have changed since.
        if (loadedNetworkName == evalFile) return;
        bool loaded;
        if (source == InternalSource) {
            if (evalFile != DefaultNetworkName) continue;
            MemoryBuffer buffer(sources.internal.data, sources.internal.size);
            std::istream in(&buffer);
            loaded = load_network(evalFile, in);
        } else {
            // Opening a FIFO or a device could block for good, or read without end.
            std::error_code error;
            if (!std::filesystem::is_regular_file(source + evalFile, error))
                loaded = false;
            else {
                std::ifstream in(source + evalFile, std::ios::binary);
                loaded = load_network(evalFile, in);
            }
        }
        // A failed load has already replaced the parameter blocks, so the old name must not
        // survive it. A file that is not there clears the name too, although the blocks were left
        // alone.
        if (loaded)
            loadedNetworkName = evalFile;
        else
            loadedNetworkName.reset();
    }
}

NetworkReport network_report(const std::string& evalFile, const std::string& defaultEvalFile) {
    if (!networkEnabled) return {true, {"info string classical evaluation enabled"}};
    // An empty loadedNetworkName equals no string, so even an empty evalFile is not taken for a
    // loaded network.
    if (loadedNetworkName == evalFile)
        return {true, {"info string NNUE evaluation using " + evalFile + " enabled"}};
    const std::string error = "info string ERROR: ";
    return {
        false,
        {error + "If the UCI option \"Use NNUE\" is set to true, network evaluation "
                 "parameters compatible with the engine must be available.",
         error + "The option is set to true, but the network file " + evalFile +
             " was not loaded successfully.",
         error + "The UCI option EvalFile might need to specify the full path, including "
                 "the directory name, to the network file.",
         error + "The default net can be downloaded from: " + CORVANE_NETWORK_URL + defaultEvalFile,
         error + "The engine will be terminated now."}};
}

void check_network() {
    NetworkReport report = network_report(requestedNetworkName, DefaultNetworkName);
    for (const std::string& line : report.lines) sync_println(line);
    if (!report.usable) exit_process(EXIT_FAILURE);
}

} // namespace Corvane::Eval::NNUE
