#include "platform/message_input.h"

#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>

namespace Corvane {

namespace {

// The worker's JavaScript thread fills the queue and must stay free to do so, which is why
// the command loop runs on a thread of its own and waits here instead of in the event loop.
class MessageInput : public std::streambuf {
public:
    void post(std::string_view line) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            lines.emplace_back(line);
        }
        posted.notify_one();
    }

    bool waiting() {
        if (gptr() < egptr()) return true;
        std::lock_guard<std::mutex> lock(mutex);
        return !lines.empty();
    }

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        std::unique_lock<std::mutex> lock(mutex);
        posted.wait(lock, [this] { return !lines.empty(); });
        current = std::move(lines.front()) + '\n';
        lines.pop_front();
        setg(current.data(), current.data(), current.data() + current.size());
        return traits_type::to_int_type(*gptr());
    }

private:
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<std::string> lines;
    std::string current;
};

MessageInput& message_input() {
    static MessageInput input;
    return input;
}

} // namespace

void read_input_from_messages() { std::cin.rdbuf(&message_input()); }

bool message_input_waiting() { return message_input().waiting(); }

void post_input_line(std::string_view line) {
    // A message with line breaks counts as several lines, as it would on a console.
    std::size_t start = 0;
    while (true) {
        const std::size_t end = line.find('\n', start);
        std::string_view one =
            line.substr(start, end == std::string_view::npos ? end : end - start);
        if (!one.empty() && one.back() == '\r') one.remove_suffix(1);
        message_input().post(one);
        if (end == std::string_view::npos || end + 1 == line.size()) return;
        start = end + 1;
    }
}

} // namespace Corvane

// The worker script's entry point into the engine.
extern "C" void corvane_post_input(const char* line) { Corvane::post_input_line(line ? line : ""); }
