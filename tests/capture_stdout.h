// Collects what the code under test writes to std::cout.
#pragma once

#include <iostream>
#include <sstream>
#include <string>

namespace Corvane::Testing {

class CaptureStdout {
public:
    CaptureStdout() : saved(std::cout.rdbuf(buffer.rdbuf())) {}
    ~CaptureStdout() { std::cout.rdbuf(saved); }
    std::string text() const { return buffer.str(); }

private:
    std::ostringstream buffer;
    std::streambuf* saved;
};

} // namespace Corvane::Testing
