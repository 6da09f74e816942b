/*
 * Reads the option table by name and turns its texts into typed values, so a search works from a
 * snapshot that later setoption commands do not alter. The names must match those in init_options:
 * option inserts a button for an unknown one, which would read as 0.
 */
#include "uci/search_settings.h"

#include "uci/options.h"

namespace Corvane {

TimeSettings time_settings_from_options() {
    TimeSettings s;
    s.moveOverhead = option("Move Overhead").as_int();
    s.slowMover    = option("Slow Mover").as_int();
    s.nodesTime    = option("nodestime").as_int();
    s.ponder       = option("Ponder").as_int() != 0;
    return s;
}

SearchOptions search_options_from_table() {
    SearchOptions o;
    o.multiPV                  = option("MultiPV").as_int();
    o.skillLevel               = option("Skill Level").as_int();
    o.limitStrength            = option("UCI_LimitStrength").as_int() != 0;
    o.elo                      = option("UCI_Elo").as_int();
    o.contempt                 = option("Contempt").as_int();
    o.analyseMode              = option("UCI_AnalyseMode").as_int() != 0;
    const EngineOption& choice = option("Analysis Contempt");
    // Both is the fallback for a text that matches none of the three. equals ignores case, so
    // "white" selects WhiteSide.
    o.analysisContempt         = choice.equals("Off")     ? AnalysisContempt::Off
                                 : choice.equals("White") ? AnalysisContempt::WhiteSide
                                 : choice.equals("Black") ? AnalysisContempt::BlackSide
                                                          : AnalysisContempt::Both;
    o.showWdl                  = option("UCI_ShowWDL").as_int() != 0;
    o.time                     = time_settings_from_options();
    o.tablebases.rule50        = option("Syzygy50MoveRule").equals("true");
    o.tablebases.probeDepth    = option("SyzygyProbeDepth").as_int();
    o.tablebases.probeLimit    = option("SyzygyProbeLimit").as_int();
    return o;
}

} // namespace Corvane
