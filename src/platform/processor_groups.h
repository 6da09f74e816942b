// Binding search threads to NUMA nodes on big machines, so each thread keeps its
// memory close.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Corvane {

// The node of each thread index: every node takes cores / nodes indices in turn,
// then the extra hardware threads go round the nodes.
std::vector<int> processor_group_list(int nodes, int cores, int threads);

// The processor numbers of a sysfs cpu list such as "0-3,8,10-11"; empty if malformed.
std::vector<int> parse_cpu_list(const std::string& text);

// The node number for thread index i on this machine, or -1 for none: beyond the list, when
// the topology cannot be read, or (Linux) on a single-node machine.
int processor_group(std::size_t index);

// How many search threads the engine runs; the protocol layer sets it with "Threads".
void set_search_thread_count(std::size_t n);
std::size_t search_thread_count();

// Binds the calling thread to the node of its index. Does nothing unless more than 8
// search threads run and a node is found.
void bind_thread(std::size_t index);

} // namespace Corvane
