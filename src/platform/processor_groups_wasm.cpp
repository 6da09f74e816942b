// The browser gives no processor topology and no way to bind a worker to a core.
#include "platform/processor_groups.h"

namespace Corvane {

int processor_group(std::size_t) { return -1; }

void bind_thread(std::size_t) {}

} // namespace Corvane
