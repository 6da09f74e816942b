// Processor groups on Linux: the NUMA nodes and cores that sysfs describes.
#include "platform/processor_groups.h"

#include <sched.h>

#include <fstream>
#include <set>
#include <utility>

namespace Corvane {

namespace {

// Reads the machine's nodes and cores from sysfs, picks a node for a thread index and restricts
// the calling thread to that node's processors. bind_thread asks processor_group, which reads the
// topology afresh on each call and hands its counts to processor_group_list. Whatever cannot be
// read ends in -1 or an early return, leaving the thread's affinity as it was.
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
    // Hardware threads of one core share the package and core pair, so the set counts them once: 8
    // processors on 4 cores give cores 4, threads 8.
    std::set<std::pair<int, int>> cores;
    for (int cpu : cpus) {
        std::string dir = SysfsRoot + "cpu/cpu" + std::to_string(cpu) + "/topology/";
        std::string package, core;
        if (!read_first_line(dir + "physical_package_id", package) ||
            !read_first_line(dir + "core_id", core))
            return false;
        // std::stoi throws when the text is not a number.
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

int processor_group(std::size_t index) {
    Topology t;
    if (!read_topology(t) || t.nodeIds.size() < 2) return -1;
    std::vector<int> groups = processor_group_list(int(t.nodeIds.size()), t.cores, t.threads);
    // The list holds positions, not node numbers: with nodes 0 and 2 online, position 1 means node
    // 2.
    return index < groups.size() ? t.nodeIds[std::size_t(groups[index])] : -1;
}

void bind_thread(std::size_t index) {
    if (search_thread_count() <= 8) return;
    int node = processor_group(index);
    if (node < 0) return;
    std::string line;
    if (!read_first_line(SysfsRoot + "node/node" + std::to_string(node) + "/cpulist", line)) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : parse_cpu_list(line))
        if (cpu < CPU_SETSIZE) CPU_SET(cpu, &set);
    // An empty or malformed cpu list leaves the set empty, and the thread then stays unbound; pid
    // 0 means the calling thread.
    if (CPU_COUNT(&set) > 0) sched_setaffinity(0, sizeof set, &set);
}

} // namespace Corvane
