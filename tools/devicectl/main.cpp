// devicectl: sends one command to the application serving a device folder's control socket and
// prints the answer. It knows no command itself; the application registers them.

#include "platform/device/DeviceFolder.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto connectTimeout = std::chrono::seconds(10);
constexpr auto answerTimeout = std::chrono::seconds(120);

int usage(int status)
{
    (status ? std::cerr : std::cout) << "usage: devicectl [--device DIR] COMMAND [ARGS...]\n"
                                        "Sends COMMAND to the application running on the device folder DIR\n"
                                        "(default: " << platform::DeviceFolder::defaultPath().string() << ")\n"
                                        "and prints its answer as JSON.\n";
    return status;
}

int fail(const std::string& message)
{
    std::cerr << "devicectl: " << message << "\n";
    return 1;
}

// Connects to the socket, waiting (bounded) for the application to create it and start listening.
int connectWaiting(const fs::path& path, std::string& error)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The bound is inclusive because sun_path must keep room for the terminating NUL; the zeroed
    // address and the copy of at most size minus one bytes then leave the path always terminated.
    if (path.string().size() >= sizeof(address.sun_path)) {
        error = "control socket path " + path.string() + " is too long for a Unix socket";
        return -1;
    }
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    auto deadline = Clock::now() + connectTimeout;
    for (;;) {
        // A fresh socket is made on each attempt, since the one whose connect failed is closed
        // before the retry.
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            error = std::string("cannot make a socket: ") + strerror(errno);
            return -1;
        }
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
            return fd;
        int reason = errno;
        ::close(fd);
        // ENOENT (socket file not there yet), ECONNREFUSED (file there but nobody listening) and
        // EAGAIN (listener busy) are retried every 50 ms until the 10 s deadline; any other error
        // ends the wait at once.
        if (reason != ENOENT && reason != ECONNREFUSED && reason != EAGAIN) {
            error = "cannot connect to " + path.string() + ": " + strerror(reason);
            return -1;
        }
        if (Clock::now() >= deadline) {
            error = "no application is serving the device (no control socket at " + path.string() + " after "
                + std::to_string(connectTimeout.count()) + " s)";
            return -1;
        }
        // A command-line tool may wait; this is not a test.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        // MSG_NOSIGNAL makes a peer that has gone away show up as a failed send instead of a
        // SIGPIPE that would end the tool; short writes loop until every byte is out.
        ssize_t written = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

// Reads one line; false with `error` set on a closed connection or when the answer takes too long.
bool readLine(int fd, std::string& line, std::string& error)
{
    // The deadline covers the whole answer line, not each recv, so a slow trickle of bytes still
    // stops after 120 s.
    auto deadline = Clock::now() + answerTimeout;
    char buffer[4096];
    for (;;) {
        // Buffered data is checked before waiting again; anything after the first newline is
        // dropped by the resize.
        auto newline = line.find('\n');
        if (newline != std::string::npos) {
            line.resize(newline);
            return true;
        }
        // The time left in milliseconds becomes poll's timeout, e.g. 120 s at the start gives
        // 120000.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            error = "no answer from the application within " + std::to_string(answerTimeout.count()) + " s";
            return false;
        }
        pollfd waiting { fd, POLLIN, 0 };
        int ready = poll(&waiting, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        // A poll timeout loops back to the deadline check, which then reports the missing answer.
        if (ready <= 0)
            continue;
        ssize_t received = recv(fd, buffer, sizeof buffer, 0);
        if (received < 0 && errno == EINTR)
            continue;
        // A zero-byte read is the peer closing the connection.
        if (received <= 0) {
            error = "the application closed the connection without an answer";
            return false;
        }
        line.append(buffer, static_cast<size_t>(received));
    }
}

}

int main(int argc, char** argv)
{
    fs::path device = platform::DeviceFolder::defaultPath();
    // Options are only read before the command; the first argument not starting with "--" is the
    // command, and "--" lets a command that does start with "--" through.
    int index = 1;
    while (index < argc) {
        std::string option = argv[index];
        if (option == "--help" || option == "-h")
            return usage(0);
        if (option == "--device") {
            if (index + 1 >= argc)
                return usage(2);
            device = argv[index + 1];
            index += 2;
            continue;
        }
        if (option.rfind("--device=", 0) == 0) {
            // 9 is the length of "--device=".
            device = option.substr(9);
            ++index;
            continue;
        }
        if (option == "--") {
            ++index;
            break;
        }
        if (option.rfind("--", 0) == 0) {
            std::cerr << "devicectl: unknown option " << option << "\n";
            return usage(2);
        }
        break;
    }
    if (index >= argc)
        return usage(2);

    // If the current directory cannot be read, the error is ignored and "cwd" is sent as an empty
    // string.
    std::error_code ignored;
    json request = {
        { "command", argv[index] },
        { "args", std::vector<std::string>(argv + index + 1, argv + argc) },
        { "cwd", fs::current_path(ignored).string() },
    };

    std::string error;
    // A relative --device is made absolute against the current directory before the socket path is
    // derived.
    fs::path socketPath = platform::DeviceFolder::controlSocketPathFor(fs::absolute(device, ignored));
    int fd = connectWaiting(socketPath, error);
    if (fd < 0)
        return fail(error);
    std::string line;
    // The replace handler turns invalid UTF-8 in the arguments into replacement characters instead
    // of throwing; the newline ends the request, and readLine runs only when the whole request was
    // sent.
    bool answered = writeAll(fd, request.dump(-1, ' ', false, json::error_handler_t::replace) + "\n") && readLine(fd, line, error);
    ::close(fd);
    if (!answered)
        return fail(error.empty() ? "cannot send the command to " + socketPath.string() : error);

    // Parsing without exceptions yields a discarded value on bad input, which the next check
    // rejects.
    json answer = json::parse(line, nullptr, false);
    if (answer.is_discarded() || !answer.is_object() || !answer.contains("ok"))
        return fail("the application's answer is not understood: " + line);
    // Only the JSON value true counts as success; any other value, even the string "true", is a
    // failure.
    if (answer["ok"] != true) {
        auto message = answer.find("error");
        return fail(message != answer.end() && message->is_string() ? message->get<std::string>() : "the command failed");
    }
    // A missing "result" is printed as null.
    std::cout << answer.value("result", json()).dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
    return 0;
}
