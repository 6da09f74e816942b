/*
 * Publishes registered ints as spin options whose handlers write each accepted value back through
 * the stored pointer, so those ints must outlive the option table.
 */
#include "uci/tune.h"

#include "platform/sync_output.h"
#include "uci/options.h"

namespace Corvane {

std::vector<TunableParameter>& tunable_parameters() {
    static std::vector<TunableParameter> list;
    return list;
}

void init_tuning() {
    for (const TunableParameter& p : tunable_parameters()) {
        // The handler captures this pointer, not p, so it does not depend on the list's storage.
        int* target = p.value;
        add_option(p.name, EngineOption::spin(*p.value, p.min, p.max))
            .set_handler([target](const EngineOption& opt) { *target = opt.as_int(); });
        sync_println(p.name + "," + std::to_string(*p.value) + "," + std::to_string(p.min) + "," +
                     std::to_string(p.max));
    }
}

} // namespace Corvane
