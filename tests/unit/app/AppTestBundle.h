/*
 * Helpers the app tests share to build a fake application bundle on disk and read back what the
 * code under test wrote. writeFile creates any missing parent folders first, readFile returns the
 * whole file as bytes, and writeInfoPlist gives a bundle folder a minimal property list holding
 * the given version.
 */
#pragma once

#include "tests/support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace apptest {

inline void writeFile(const std::filesystem::path& path, const std::string& contents)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeInfoPlist(const std::filesystem::path& bundle, const std::string& version)
{
    writeFile(bundle / "Info.plist",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<plist version=\"1.0\"><dict>"
        "<key>CFBundleIdentifier</key><string>com.example.test</string>"
        "<key>CFBundleVersion</key><string>" + version + "</string>"
        "</dict></plist>\n");
}

// The log lines written since `from` (an offset into the log file).
inline std::vector<std::string> logLines(const std::filesystem::path& log, size_t from = 0)
{
    std::vector<std::string> lines;
    auto text = readFile(log).substr(from);
    size_t start = 0;
    // A final piece with no line end is not returned, and a `from` past the file's size makes
    // substr throw std::out_of_range.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

}
