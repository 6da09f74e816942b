// The search's settings as the option table holds them, taken when a search starts.
#pragma once

#include "search/search_options.h"

namespace Corvane {

SearchOptions search_options_from_table();

TimeSettings time_settings_from_options();

} // namespace Corvane
