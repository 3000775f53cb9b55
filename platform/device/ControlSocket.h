#pragma once

#include "platform/foundation/Result.h"

#include <chrono>
#include <cstddef>
#include <filesystem>

namespace platform {

// The device's control socket: a Unix socket (owner-only) that `devicectl` connects to. Each request
// is one JSON line, `{"command": "...", "args": ["..."], "cwd": "/dir"}`, and gets one JSON line back,
// `{"ok": true, "result": ...}` or `{"ok": false, "error": "..."}`. A connection may carry several
// requests; they are answered one after the other. Served on the main loop without blocking it: a
// client that does not take its answer within a bound is dropped, and a request line longer than a
// bound is refused with an error and the connection closed. The commands come from ControlCommands.
// There is one socket per process.
class ControlSocket {
public:
    // Listens at `path`. A stale socket file left by an ended process is replaced; a live one (another
    // application on the same device folder) or a file of another kind is an error.
    static Status start(const std::filesystem::path& path);
    // Stops listening, closes every connection and removes the socket file.
    static void stop();

    // How long a client may take to read one answer before it is dropped (10 s), and the longest
    // request line (4 MiB); tests shorten them.
    static void setLimits(std::chrono::milliseconds answerTimeout, size_t requestLength);
    static constexpr std::chrono::milliseconds DefaultAnswerTimeout { 10000 };
    static constexpr size_t DefaultMaximumRequestLength = 4 * 1024 * 1024;

    static bool isRunning();
    static std::filesystem::path path();
};

}
