#include "platform/console_input.h"

#include <cstdio>
#include <iostream>

#ifndef _WIN32
#include <poll.h>
#endif

namespace Corvane {

namespace {

using Traits = std::streambuf::traits_type;

LineSplitter& console_splitter() {
    static LineSplitter splitter;
    return splitter;
}

bool input_waiting() {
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

void unbuffer_input() { std::setvbuf(stdin, nullptr, _IONBF, 0); }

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
