// The options a search reads, built by the protocol layer from its option table and
// copied when the search starts: "setoption" may then change the table while the search
// threads run.
#pragma once

#include "search/time_manager.h"
#include "syzygy/tablebase.h"

namespace Corvane {

// "Analysis Contempt": which side keeps its contempt in analysis.
enum class AnalysisContempt { Both, Off, WhiteSide, BlackSide };

struct SearchOptions {
    int multiPV                       = 1;
    int skillLevel                    = 20;
    bool limitStrength                = false;
    int elo                           = 1350;
    int contempt                      = 24;
    bool analyseMode                  = false;
    AnalysisContempt analysisContempt = AnalysisContempt::Both;
    bool showWdl                      = false;
    TimeSettings time;
    Syzygy::ProbeSettings tablebases;
};

// The copy the running search reads; written only between searches.
extern SearchOptions searchOptions;

} // namespace Corvane
