#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// The system log: plain, unlevelled lines on standard error, and also in a file once one is set.
// Safe to call from any thread; each line is written whole.
class Log {
public:
    static void line(std::string_view text);

    // Outside text (names a page or a file chose) made safe to quote in a line: control characters,
    // quotes and backslashes escaped, so it cannot forge a line of its own, and cut after `limit` bytes
    // with the whole length noted.
    static std::string printable(std::string_view text, size_t limit = 80);

    // Appends every later line to `path` as well. Returns false when the file cannot be opened.
    static bool setFile(const std::filesystem::path& path);
};

}
