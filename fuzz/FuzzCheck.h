#pragma once

#include <cstdlib>
#include <sanitizer/common_interface_defs.h>
#include <string>
#include <string_view>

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
