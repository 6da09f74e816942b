// Runs the built engine as a child process and talks UCI to it through pipes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

class EngineProcess {
public:
    // args are the command-line words after the program name; addressLimit, when not 0,
    // caps the child's address space in bytes, as "ulimit -v" does.
    explicit EngineProcess(const std::vector<std::string>& args = {},
                           std::size_t addressLimit             = 0) {
        int in[2], out[2], err[2];
        if (pipe(in) || pipe(out) || pipe(err)) return;
        pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
            if (addressLimit) {
                rlimit limit{addressLimit, addressLimit};
                setrlimit(RLIMIT_AS, &limit);
            }
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(CORVANE_ENGINE_PATH));
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(CORVANE_ENGINE_PATH, argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        close(err[1]);
        toEngine = in[1];
        fromOut  = out[0];
        fromErr  = err[0];
        signal(SIGPIPE, SIG_IGN);
    }

    ~EngineProcess() {
        if (toEngine >= 0) close(toEngine);
        if (pid > 0 && !reaped) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (fromOut >= 0) close(fromOut);
        if (fromErr >= 0) close(fromErr);
    }

    bool running() const { return pid > 0; }

    void send(const std::string& line) {
        std::string text = line + "\n";
        if (write(toEngine, text.data(), text.size()) < 0) {
        }
    }

    // The next line of standard output, or nothing when none arrives in time.
    std::optional<std::string> read_line(int timeoutMs) {
        return read_from(fromOut, outBuffer, timeoutMs);
    }

    // Lines up to and including the first one that starts with prefix; empty on timeout.
    std::vector<std::string> read_until(const std::string& prefix, int timeoutMs) {
        std::vector<std::string> lines;
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (true) {
            int left =
                int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                        .count());
            auto line = read_line(std::max(left, 0));
            if (!line) return {};
            lines.push_back(*line);
            if (line->rfind(prefix, 0) == 0) return lines;
        }
    }

    // Closes standard input and waits for the exit; returns the exit status, or -1
    // when the engine did not end within the time.
    int finish(int timeoutMs) {
        if (toEngine >= 0) {
            close(toEngine);
            toEngine = -1;
        }
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < deadline) {
            int status;
            drain();
            if (waitpid(pid, &status, WNOHANG) == pid) {
                reaped = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(2000);
        }
        return -1;
    }

    // Everything written to standard error so far (all of it after finish()).
    std::string error_text() {
        std::string text;
        char buf[4096];
        pollfd p{fromErr, POLLIN, 0};
        while (poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP))) {
            ssize_t n = read(fromErr, buf, sizeof buf);
            if (n <= 0) break;
            errText.append(buf, std::size_t(n));
        }
        text = errText;
        return text;
    }

    // All standard-output lines that arrived so far, without waiting.
    std::vector<std::string> pending_lines() {
        std::vector<std::string> lines;
        while (auto l = read_line(0)) lines.push_back(*l);
        return lines;
    }

private:
    using Clock = std::chrono::steady_clock;

    void drain() {
        error_text();
        char buf[4096];
        pollfd p{fromOut, POLLIN, 0};
        while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            ssize_t n = read(fromOut, buf, sizeof buf);
            if (n <= 0) break;
            outBuffer.append(buf, std::size_t(n));
        }
    }

    std::optional<std::string> read_from(int fd, std::string& buffer, int timeoutMs) {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (true) {
            std::size_t nl = buffer.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffer.substr(0, nl);
                buffer.erase(0, nl + 1);
                return line;
            }
            int left =
                int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                        .count());
            if (left < 0) return std::nullopt;
            // Keep standard error flowing so that the engine never blocks on it.
            pollfd p[2] = {{fd, POLLIN, 0}, {fromErr, POLLIN, 0}};
            if (poll(p, 2, left) <= 0) return std::nullopt;
            char buf[4096];
            if (p[1].revents & POLLIN) {
                ssize_t n = read(fromErr, buf, sizeof buf);
                if (n > 0) errText.append(buf, std::size_t(n));
            }
            if (p[0].revents & (POLLIN | POLLHUP)) {
                ssize_t n = read(fd, buf, sizeof buf);
                if (n <= 0) return std::nullopt;
                buffer.append(buf, std::size_t(n));
            }
        }
    }

    pid_t pid    = -1;
    bool reaped  = false;
    int toEngine = -1, fromOut = -1, fromErr = -1;
    std::string outBuffer, errText;
};
