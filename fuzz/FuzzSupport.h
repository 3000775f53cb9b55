#pragma once

#include <cstdlib>
#include <filesystem>
#include <sanitizer/common_interface_defs.h>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

// A check of a fuzz target that failed: the reason goes out with the sanitizers' reports (libFuzzer
// keeps that stream open while it silences the parsers' own log lines), and the run stops as a crash
// so libFuzzer saves the input.
[[noreturn]] inline void fuzzCheckFailed(std::string_view what, std::string_view detail = {})
{
    std::string line = "fuzz check failed: " + std::string(what);
    if (!detail.empty())
        line += ": " + std::string(detail.substr(0, 300));
    __sanitizer_report_error_summary(line.c_str());
    abort();
}

// FUZZ_CHECK(condition, what[, detail])
#define FUZZ_CHECK(condition, ...)          \
    do {                                    \
        if (!(condition))                   \
            fuzzCheckFailed(__VA_ARGS__);   \
    } while (0)

// A folder of the target's own for parsers that read files, made on first use and removed when the
// process ends.
inline const std::filesystem::path& fuzzScratchFolder()
{
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "hybrid-fuzz.XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            fuzzCheckFailed("cannot make a scratch folder");
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(fuzzScratchFolder(), ignored);
        });
        return std::filesystem::path(pattern);
    }();
    return folder;
}
