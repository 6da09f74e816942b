// The arithmetic of processor groups, the same on every system.
#include "platform/processor_groups.h"

#include <cctype>
#include <sstream>

namespace Corvane {

namespace {

// Keeps the search thread count and does the list work behind thread binding: spreading thread
// indices over nodes and expanding cpu lists. The count starts at 1, so bind_thread does nothing
// until more than 8 is set. Nodes are numbered here from 0 to nodes - 1, whatever the system calls
// them.
std::size_t searchThreadCount = 1;

} // namespace

void set_search_thread_count(std::size_t n) { searchThreadCount = n; }

std::size_t search_thread_count() { return searchThreadCount; }

std::vector<int> processor_group_list(int nodes, int cores, int threads) {
    std::vector<int> groups;
    if (nodes <= 0) return groups;
    // With 2 nodes, 4 cores and 8 threads this gives 0,0,1,1, and the next loop adds 0,1,0,1.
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
        // At most six digits, so std::stoi cannot overflow or throw.
        auto digits      = [](const std::string& s) {
            return !s.empty() && s.size() < 7 &&
                   s.find_first_not_of("0123456789") == std::string::npos;
        };
        if (!digits(lo) || !digits(hi) || std::stoi(lo) > std::stoi(hi)) return {};
        for (int c = std::stoi(lo); c <= std::stoi(hi); ++c) cpus.push_back(c);
    }
    return cpus;
}

} // namespace Corvane
