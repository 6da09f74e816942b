#include "platform/debug_log.h"

#include <fstream>
#include <iostream>
#include <mutex>
#include <streambuf>

#include "platform/file_kind.h"
#include "platform/sync_output.h"

namespace Corvane {

namespace {

// The input echo runs on the command thread and the output on whichever thread holds
// the output lock, so the log file and the last-logged character need their own lock.
std::mutex logMutex;

// Shared by both directions, so a prefix starts every line of the interleaved log.
int lastLogged = '\n';

// Stands in for a console buffer and copies each character passing through it.
class Tie : public std::streambuf {
public:
    Tie(std::streambuf* consoleBuf, std::streambuf* logBuf) : console(consoleBuf), log(logBuf) {}

    std::streambuf* console_buffer() const { return console; }

protected:
    int sync() override {
        {
            std::lock_guard<std::mutex> lock(logMutex);
            log->pubsync();
        }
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
        std::lock_guard<std::mutex> lock(logMutex);
        if (lastLogged == '\n') log->sputn(prefix, 3);
        lastLogged = log->sputc(traits_type::to_char_type(c));
        return c;
    }

    std::streambuf* console;
    std::streambuf* log;
};

class DebugLogger {
public:
    DebugLogger() : in(std::cin.rdbuf(), file.rdbuf()), out(std::cout.rdbuf(), file.rdbuf()) {
        output_mutex(); // made first, so it outlives the destructor's use of it
    }
    ~DebugLogger() { start(""); }

    // Null when done, else the reason the log could not start (may be empty).
    const char* start(const std::string& name) {
        if (!name.empty() && !file.is_open()) {
            // Opening a FIFO would wait for a reader; a device or a directory is no log.
            if (file_kind(name) == FileKind::Other) return ": not a regular file";
            {
                std::lock_guard<std::mutex> lock(logMutex);
                file.open(name, std::ios::out | std::ios::trunc);
                lastLogged = '\n';
            }
            if (!file.is_open()) return "";
            std::cin.rdbuf(&in);
            // Search threads may be writing: swap standard output's buffer between lines.
            std::lock_guard<std::mutex> lock(output_mutex());
            std::cout.rdbuf(&out);
        } else if (name.empty() && file.is_open()) {
            {
                std::lock_guard<std::mutex> lock(output_mutex());
                std::cout.rdbuf(out.console_buffer());
            }
            std::cin.rdbuf(in.console_buffer());
            std::lock_guard<std::mutex> lock(logMutex);
            file.close();
        }
        return nullptr;
    }

private:
    std::ofstream file;
    Tie in, out;
};

} // namespace

bool start_debug_log(const std::string& fileName) {
    static DebugLogger logger;
    const char* problem = logger.start(fileName == NoDebugLog ? "" : fileName);
    if (!problem) return true;
    sync_println("info string Unable to open debug log file " + fileName + problem);
    return false;
}

} // namespace Corvane
