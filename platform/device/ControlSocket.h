#pragma once

#include "platform/foundation/Result.h"

#include <filesystem>

namespace platform {

// The device's control socket: a Unix socket (owner-only) that `devicectl` connects to. Each request
// is one JSON line, `{"command": "...", "args": ["..."], "cwd": "/dir"}`, and gets one JSON line back,
// `{"ok": true, "result": ...}` or `{"ok": false, "error": "..."}`. A connection may carry several
// requests; they are answered one after the other. Served on the main loop; the commands come from
// ControlCommands. There is one socket per process.
class ControlSocket {
public:
    // Listens at `path`. A stale socket file left by an ended process is replaced; a live one (another
    // application on the same device folder) or a file of another kind is an error.
    static Status start(const std::filesystem::path& path);
    // Stops listening, closes every connection and removes the socket file.
    static void stop();

    static bool isRunning();
    static std::filesystem::path path();
};

}
