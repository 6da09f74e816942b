#include "platform/processor_groups.h"

#include <sched.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include "uci/options.h"

namespace Corvane {

namespace {

const std::string SysfsRoot = "/sys/devices/system/";

bool read_first_line(const std::string& path, std::string& line) {
    std::ifstream in(path);
    return bool(std::getline(in, line));
}

struct Topology {
    std::vector<int> nodeIds; // node numbers need not be contiguous
    int cores = 0, threads = 0;
};

// Nodes and cores from sysfs; false when something cannot be read.
bool read_topology(Topology& t) {
    std::string line;
    if (!read_first_line(SysfsRoot + "node/online", line)) return false;
    t.nodeIds = parse_cpu_list(line);
    if (!read_first_line(SysfsRoot + "cpu/online", line)) return false;
    std::vector<int> cpus = parse_cpu_list(line);
    std::set<std::pair<int, int>> cores;
    for (int cpu : cpus) {
        std::string dir = SysfsRoot + "cpu/cpu" + std::to_string(cpu) + "/topology/";
        std::string package, core;
        if (!read_first_line(dir + "physical_package_id", package) ||
            !read_first_line(dir + "core_id", core))
            return false;
        try {
            cores.emplace(std::stoi(package), std::stoi(core));
        } catch (...) {
            return false;
        }
    }
    t.cores   = int(cores.size());
    t.threads = int(cpus.size());
    return !t.nodeIds.empty() && t.cores > 0;
}

} // namespace

std::vector<int> processor_group_list(int nodes, int cores, int threads) {
    std::vector<int> groups;
    if (nodes <= 0) return groups;
    for (int n = 0; n < nodes; ++n)
        for (int i = 0; i < cores / nodes; ++i) groups.push_back(n);
    for (int t = 0; t < threads - cores; ++t) groups.push_back(t % nodes);
    return groups;
}

std::vector<int> parse_cpu_list(const std::string& text) {
    std::vector<int> cpus;
    std::istringstream in(text);
    std::string range;
    while (std::getline(in, range, ',')) {
        while (!range.empty() && std::isspace(static_cast<unsigned char>(range.back())))
            range.pop_back();
        std::size_t dash = range.find('-');
        std::string lo   = range.substr(0, dash),
                    hi   = dash == std::string::npos ? lo : range.substr(dash + 1);
        auto digits      = [](const std::string& s) {
            return !s.empty() && s.size() < 7 &&
                   s.find_first_not_of("0123456789") == std::string::npos;
        };
        if (!digits(lo) || !digits(hi) || std::stoi(lo) > std::stoi(hi)) return {};
        for (int c = std::stoi(lo); c <= std::stoi(hi); ++c) cpus.push_back(c);
    }
    return cpus;
}

int processor_group(std::size_t index) {
    Topology t;
    if (!read_topology(t) || t.nodeIds.size() < 2) return -1;
    std::vector<int> groups = processor_group_list(int(t.nodeIds.size()), t.cores, t.threads);
    return index < groups.size() ? t.nodeIds[std::size_t(groups[index])] : -1;
}

void bind_thread(std::size_t index) {
    if (option("Threads").as_int() <= 8) return;
    int node = processor_group(index);
    if (node < 0) return;
    std::string line;
    if (!read_first_line(SysfsRoot + "node/node" + std::to_string(node) + "/cpulist", line)) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : parse_cpu_list(line))
        if (cpu < CPU_SETSIZE) CPU_SET(cpu, &set);
    if (CPU_COUNT(&set) > 0) sched_setaffinity(0, sizeof set, &set);
}

} // namespace Corvane
