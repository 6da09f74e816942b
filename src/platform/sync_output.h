// Whole-line console output shared by the command loop and the search threads.
#pragma once

#include <iostream>
#include <mutex>
#include <string_view>

namespace Corvane {

// Holds the output lock for one line (or one block prepared beforehand): the
// constructor locks, the destructor writes the newline, flushes and unlocks.
// Writes go to std::cout, so the debug log sees them.
class SyncOutput {
public:
    SyncOutput();
    ~SyncOutput();
    SyncOutput(const SyncOutput&)            = delete;
    SyncOutput& operator=(const SyncOutput&) = delete;

    template <typename T> SyncOutput& operator<<(const T& value) {
        std::cout << value;
        return *this;
    }

private:
    std::unique_lock<std::mutex> lock;
};

// The lock itself, for whoever must change standard output between two lines.
std::mutex& output_mutex();

// Writes text and a newline to standard output under the output lock, then flushes.
// The text may hold several lines prepared beforehand; they stay together.
void sync_println(std::string_view text);

// Takes the output lock for good and flushes: for a process about to end at once.
void hold_output_until_exit();

} // namespace Corvane
