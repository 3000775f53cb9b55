#pragma once

#include "platform/foundation/Result.h"

#include <filesystem>
#include <list>
#include <mutex>
#include <string>

namespace platform {

// Reads small files that are read again and again, such as a plug-in's configured key files, at less
// cost than opening each one anew: the descriptor of each file read stays open, and a later read looks
// the path up again and reads the file's current bytes from its start. A file replaced, removed or
// changed in its metadata (mode, owner, links) since it was opened is opened again, so every read
// answers what FileManager::contentsAtPath would answer now. No contents are kept between reads.
class FileReader {
public:
    explicit FileReader(size_t capacity = 4);
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // The whole file, or why it cannot be read ("No such file or directory", "not a regular file").
    Result<std::string> contentsAtPath(const std::filesystem::path& path);

private:
    struct OpenFile;
    void closeLocked(const std::string& path);

    std::mutex m_mutex;
    std::list<OpenFile> m_files; // the most recently read first
    size_t m_capacity;
};

}
