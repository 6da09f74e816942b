/*
 * Builds the set of options that one search runs on. ThreadPool::start_search stores the result in
 * the global searchOptions after the previous search has ended and before it wakes the main
 * thread, so the search threads can read it without a lock.
 */
#include "search/search_options.h"

#include "uci/options.h"

namespace Corvane {

SearchOptions searchOptions;

SearchOptions search_options_from_table() {
    SearchOptions o;
    o.multiPV                  = option("MultiPV").as_int();
    o.skillLevel               = option("Skill Level").as_int();
    o.limitStrength            = option("UCI_LimitStrength").as_int() != 0;
    o.elo                      = option("UCI_Elo").as_int();
    o.contempt                 = option("Contempt").as_int();
    o.analyseMode              = option("UCI_AnalyseMode").as_int() != 0;
    const EngineOption& choice = option("Analysis Contempt");
    // A text that matches none of the three names gives Both, which is also the default in the
    // struct.
    o.analysisContempt         = choice.equals("Off")     ? AnalysisContempt::Off
                                 : choice.equals("White") ? AnalysisContempt::WhiteSide
                                 : choice.equals("Black") ? AnalysisContempt::BlackSide
                                                          : AnalysisContempt::Both;
    o.showWdl                  = option("UCI_ShowWDL").as_int() != 0;
    o.time                     = time_settings_from_options();
    return o;
}

} // namespace Corvane
