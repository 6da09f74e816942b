#include "search/search_options.h"

namespace Corvane {

SearchOptions searchOptions;

} // namespace Corvane
