#pragma once
// A peer of the remote-call process tests (peer/CallPeer.cpp) started as a
// child process: commands go to its standard input, its output is read line
// by line with a deadline. A peer that is still running when its test ends
// is killed, so no test waits on one.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace engine::test::calls {

using Clock = std::chrono::steady_clock;

// The deadline of everything one test waits for, from its start.
class Deadline {
public:
    explicit Deadline(std::chrono::seconds length) : end_(Clock::now() + length) {}
    Clock::time_point end() const { return end_; }
    bool passed() const { return Clock::now() >= end_; }

private:
    Clock::time_point end_;
};

class PeerProcess {
public:
    PeerProcess(const std::string& name, const std::vector<std::string>& arguments, const Deadline& deadline)
        : name_(name), deadline_(deadline) {
        int in[2], out[2];
        if (pipe(in) != 0) return;
        if (pipe(out) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        std::vector<char*> argv;
        std::string path = ENGINE_CALL_PEER_PATH;
        argv.push_back(path.data());
        std::vector<std::string> copies(arguments);
        for (std::string& argument : copies) argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            dup2(out[1], STDERR_FILENO);
            close(in[0]);
            close(in[1]);
            close(out[0]);
            close(out[1]);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        output_ = out[0];
        fcntl(input_, F_SETFD, FD_CLOEXEC);
        fcntl(output_, F_SETFD, FD_CLOEXEC);
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;
    ~PeerProcess() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (input_ >= 0) close(input_);
        if (output_ >= 0) close(output_);
    }

    bool started() const { return pid_ > 0; }
    void send(const std::string& command) {
        const std::string line = command + "\n";
        if (input_ >= 0 && write(input_, line.data(), line.size()) != ssize_t(line.size())) {
            std::fprintf(stderr, "%s did not take '%s'\n", name_.c_str(), command.c_str());
        }
    }
    // The lines read so far.
    const std::vector<std::string>& lines() const { return lines_; }
    size_t mark() const { return lines_.size(); }

    // Reads until a line from `from` on begins with `prefix`; its index, or -1
    // when the peer ended first or the wait (at most the test's deadline) is over.
    int findLine(const std::string& prefix, size_t from = 0, std::chrono::milliseconds wait = std::chrono::seconds(8)) {
        const Clock::time_point end = std::min(deadline_.end(), Clock::now() + wait);
        for (size_t i = from;; ++i) {
            while (i >= lines_.size())
                if (!readSome(end)) return -1;
            if (lines_[i].rfind(prefix, 0) == 0) return int(i);
        }
    }
    // Reads what arrives for `length` (within the test's deadline).
    void readFor(std::chrono::milliseconds length) {
        const Clock::time_point end = std::min(deadline_.end(), Clock::now() + length);
        while (readSome(end)) {
        }
    }
    // The lines from `from` on that begin with `prefix`.
    std::vector<std::string> linesFrom(size_t from, const std::string& prefix) const {
        std::vector<std::string> found;
        for (size_t i = from; i < lines_.size(); ++i)
            if (lines_[i].rfind(prefix, 0) == 0) found.push_back(lines_[i]);
        return found;
    }
    // Asks the peer to leave and waits for it (killed at the deadline); its exit code.
    int quit() {
        send("quit");
        readUntilClosed();
        int status = 0;
        while (!deadline_.passed()) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(10000);
        }
        return -1;
    }
    std::string log() const {
        std::string text = name_ + ":\n";
        for (const std::string& line : lines_) text += "  " + line + "\n";
        return text + partial_;
    }

private:
    void readUntilClosed() {
        while (readSome(deadline_.end())) {
        }
    }
    // False once the peer closed its output or the time is up.
    bool readSome(Clock::time_point end) {
        if (output_ < 0) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) return false;
        pollfd ready{output_, POLLIN, 0};
        if (poll(&ready, 1, int(left)) <= 0) return false;
        char chunk[4096];
        const ssize_t got = read(output_, chunk, sizeof chunk);
        if (got <= 0) {
            close(output_);
            output_ = -1;
            return false;
        }
        partial_.append(chunk, size_t(got));
        for (size_t newline; (newline = partial_.find('\n')) != std::string::npos;) {
            lines_.push_back(partial_.substr(0, newline));
            partial_.erase(0, newline + 1);
        }
        return true;
    }

    std::string name_;
    const Deadline& deadline_;
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    bool exited_ = false;
    std::vector<std::string> lines_;
    std::string partial_;
};

}  // namespace engine::test::calls
