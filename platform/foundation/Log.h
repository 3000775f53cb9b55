#pragma once

#include <filesystem>
#include <string_view>

namespace platform {

// The system log: plain, unlevelled lines on standard error, and also in a file once one is set.
// Safe to call from any thread; each line is written whole.
class Log {
public:
    static void line(std::string_view text);

    // Appends every later line to `path` as well. Returns false when the file cannot be opened.
    static bool setFile(const std::filesystem::path& path);
};

}
