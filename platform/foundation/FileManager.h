#pragma once

#include "platform/foundation/Result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class SearchPathDirectory {
    Documents, // <home>/Documents
    Library,   // <home>/Library
    Caches,    // <home>/Library/Caches
    Temporary, // <home>/tmp
};

// Files and the standard folders of the application's container. The container (the "home
// directory") is set once at start-up; until then it is the user's home folder. Every operation
// reports failure as a value with one line naming the path and the reason.
class FileManager {
public:
    static void setHomeDirectory(const std::filesystem::path& path);
    static std::filesystem::path homeDirectory();

    // The folders of one kind in the user domain. There is always at least one entry; callers take
    // the last one.
    static std::vector<std::filesystem::path> URLsForDirectory(SearchPathDirectory directory);

    static bool fileExists(const std::filesystem::path& path);
    static bool isDirectory(const std::filesystem::path& path);

    // Removes a file, or a folder with everything in it. Removing nothing is a failure.
    static Status removeItem(const std::filesystem::path& path);

    // Copies a file, or a folder with everything in it. Fails when `to` already exists.
    static Status copyItem(const std::filesystem::path& from, const std::filesystem::path& to);

    // Creates the folder and every missing folder above it. An existing folder is success.
    static Status createDirectory(const std::filesystem::path& path);

    // Creates (or replaces) a file holding `contents`.
    static Status createFile(const std::filesystem::path& path, std::string_view contents = {});

    // The whole file; absent when it cannot be read.
    static std::optional<std::string> contentsAtPath(const std::filesystem::path& path);
    static std::optional<std::vector<uint8_t>> dataAtPath(const std::filesystem::path& path);
    // The whole of an open regular file from its start, whatever its offset; `expectedSize` is the size
    // it had when last looked at. Absent when a read fails.
    static std::optional<std::string> contentsOfDescriptor(int fd, size_t expectedSize);

    // Writes a new file beside `path` and renames it over the old one, so readers see either the old
    // or the new contents, never a part. The folder must exist.
    static Status writeAtomically(const std::filesystem::path& path, std::string_view contents);
    static Status writeAtomically(const std::filesystem::path& path, std::span<const uint8_t> contents);
};

}
