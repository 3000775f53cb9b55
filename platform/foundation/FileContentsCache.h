#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <list>

namespace platform {

// The contents of small files that are read again and again, such as a plug-in's configured key files.
// A file is read from disk only when it changed since it was last read, which its device, inode, size
// and modification and change times tell. A file changed in the same tick of the file system's clock
// as it was read is not kept, so a quick rewrite of the same size is never missed. Kept contents are
// wiped from memory when they are replaced or dropped.
class FileContentsCache {
public:
    explicit FileContentsCache(size_t capacity = 4);
    ~FileContentsCache();
    FileContentsCache(const FileContentsCache&) = delete;
    FileContentsCache& operator=(const FileContentsCache&) = delete;

    // What FileManager::contentsAtPath would answer now.
    std::optional<std::string> contentsAtPath(const std::filesystem::path& path);

private:
    struct Entry;
    void forgetLocked(const std::string& path);

    std::mutex m_mutex;
    std::list<Entry> m_entries; // the most recently read first
    size_t m_capacity;
};

}
