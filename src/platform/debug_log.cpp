#include "platform/debug_log.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <streambuf>

namespace Corvane {

namespace {

// Shared by both directions, so a prefix starts every line of the interleaved log.
int lastLogged = '\n';

// Stands in for a console buffer and copies each character passing through it.
class Tie : public std::streambuf {
public:
    Tie(std::streambuf* consoleBuf, std::streambuf* logBuf) : console(consoleBuf), log(logBuf) {}

    std::streambuf* console_buffer() const { return console; }

protected:
    int sync() override {
        log->pubsync();
        return console->pubsync();
    }
    int_type underflow() override { return console->sgetc(); }
    int_type uflow() override { return write_log(console->sbumpc(), ">> "); }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        return write_log(console->sputc(traits_type::to_char_type(c)), "<< ");
    }

private:
    int_type write_log(int_type c, const char* prefix) {
        if (traits_type::eq_int_type(c, traits_type::eof())) return c;
        if (lastLogged == '\n') log->sputn(prefix, 3);
        lastLogged = log->sputc(traits_type::to_char_type(c));
        return c;
    }

    std::streambuf* console;
    std::streambuf* log;
};

class DebugLogger {
public:
    DebugLogger() : in(std::cin.rdbuf(), file.rdbuf()), out(std::cout.rdbuf(), file.rdbuf()) {}
    ~DebugLogger() { start(""); }

    void start(const std::string& name) {
        if (!name.empty() && !file.is_open()) {
            file.open(name, std::ios::out | std::ios::trunc);
            if (!file.is_open()) {
                std::cerr << "Unable to open debug log file " << name << std::endl;
                std::exit(1);
            }
            std::cin.rdbuf(&in);
            std::cout.rdbuf(&out);
        } else if (name.empty() && file.is_open()) {
            std::cout.rdbuf(out.console_buffer());
            std::cin.rdbuf(in.console_buffer());
            file.close();
        }
    }

private:
    std::ofstream file;
    Tie in, out;
};

} // namespace

void start_debug_log(const std::string& fileName) {
    static DebugLogger logger;
    logger.start(fileName);
}

} // namespace Corvane
