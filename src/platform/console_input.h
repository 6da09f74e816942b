// Command lines from standard input.
#pragma once

#include <streambuf>
#include <string>

namespace Corvane {

// Cuts characters into lines: CR, LF and CRLF all end a line. A CR ends it at once, so
// a controller that sends CR alone is never left waiting; an LF right after it ends
// nothing.
struct LineSplitter {
    // Takes one character; true when it ends a line, which is then in line.
    bool feed(char ch, std::string& line);
    // At the end of input: true when an unfinished last line was left, now in line.
    bool finish(std::string& line);

    std::string partial;
    bool afterCr = false;
};

// Reads one line from in, waiting for it; false at the end of input with nothing read.
bool read_line(std::streambuf& in, std::string& line, LineSplitter& splitter);

// Gives std::cin a buffer of the engine's own on standard input, so that waiting input
// can be told apart from none. Call before the first read and before the debug log
// (which wraps std::cin's buffer) starts.
void take_over_input();

// The next line of standard input (read through std::cin's buffer, so the debug log
// sees it), waiting for it; false at the end of input.
bool read_input_line(std::string& line);

// The next line of standard input if it has arrived whole, without waiting; ended is set
// at the end of input. Where the system cannot tell whether input waits, nothing is read.
bool take_waiting_line(std::string& line, bool& ended);

} // namespace Corvane
