#include "platform/console_input.h"

#include <cerrno>
#include <iostream>

#ifdef _WIN32
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

#ifdef __EMSCRIPTEN__
#include "platform/message_input.h"
#endif

namespace Corvane {

namespace {

using Traits = std::streambuf::traits_type;

// Standard input through a buffer whose contents are known, so that a line already
// read from the system but not yet taken still counts as waiting.
class InputBuffer : public std::streambuf {
public:
    bool holds_data() const { return gptr() < egptr(); }

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return Traits::to_int_type(*gptr());
        long n;
        do n = long(::read(0, buffer, sizeof buffer));
        while (n < 0 && errno == EINTR);
        if (n <= 0) return Traits::eof();
        setg(buffer, buffer, buffer + n);
        return Traits::to_int_type(*gptr());
    }

private:
    char buffer[4096];
};

// Made once and never destroyed: std::cin may point at it until the process ends.
InputBuffer* inputBuffer = nullptr;

LineSplitter& console_splitter() {
    static LineSplitter splitter;
    return splitter;
}

bool input_waiting() {
#ifdef __EMSCRIPTEN__
    return message_input_waiting();
#endif
    if (!inputBuffer) return false;
    if (inputBuffer->holds_data()) return true;
#ifdef _WIN32
    return false;
#else
    pollfd fd{0, POLLIN, 0};
    return poll(&fd, 1, 0) > 0;
#endif
}

} // namespace

bool LineSplitter::feed(char ch, std::string& line) {
    if (ch == '\n' && afterCr) {
        afterCr = false;
        return false;
    }
    afterCr = ch == '\r';
    if (ch != '\n' && ch != '\r') {
        partial += ch;
        return false;
    }
    line.swap(partial);
    partial.clear();
    return true;
}

bool LineSplitter::finish(std::string& line) {
    afterCr = false;
    if (partial.empty()) return false;
    line.swap(partial);
    partial.clear();
    return true;
}

bool read_line(std::streambuf& in, std::string& line, LineSplitter& splitter) {
    // Only characters taken are looked at: peeking would wait for input that may not come.
    for (Traits::int_type c = in.sbumpc();; c = in.sbumpc()) {
        if (Traits::eq_int_type(c, Traits::eof())) return splitter.finish(line);
        if (splitter.feed(Traits::to_char_type(c), line)) return true;
    }
}

void take_over_input() {
#ifdef __EMSCRIPTEN__
    // In a Web Worker the lines come as messages, not on a console.
    return read_input_from_messages();
#endif
    if (inputBuffer) return;
    inputBuffer = new InputBuffer;
    std::cin.rdbuf(inputBuffer);
}

bool read_input_line(std::string& line) {
    std::streambuf* in = std::cin.rdbuf();
    return in && read_line(*in, line, console_splitter());
}

bool take_waiting_line(std::string& line, bool& ended) {
    std::streambuf* in = std::cin.rdbuf();
    while (in && input_waiting()) {
        Traits::int_type c = in->sbumpc();
        if (Traits::eq_int_type(c, Traits::eof())) {
            ended = true;
            return console_splitter().finish(line);
        }
        if (console_splitter().feed(Traits::to_char_type(c), line)) return true;
    }
    return false;
}

} // namespace Corvane
