// The tuning hook: engine parameters a tuning tool could adjust through options.
// The list is empty in normal builds, so the hook does nothing.
#pragma once

#include <string>
#include <vector>

namespace Corvane {

struct TunableParameter {
    std::string name;
    int* value;
    int min, max;
};

std::vector<TunableParameter>& tunable_parameters();

// Publishes each parameter as a spin option and prints "name,value,min,max" for the
// tuning tool. Runs once, right after the option table is built.
void init_tuning();

} // namespace Corvane
