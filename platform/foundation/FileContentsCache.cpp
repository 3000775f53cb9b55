#include "platform/foundation/FileContentsCache.h"

#include "platform/foundation/FileManager.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

namespace platform {

namespace {

bool operator==(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }
bool operator>(const timespec& a, const timespec& b) { return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec); }

void wipe(std::string& text)
{
    explicit_bzero(text.data(), text.size());
    text.clear();
}

}

struct FileContentsCache::Entry {
    std::string path;
    struct stat info {};
    std::string contents;

    bool describes(const struct stat& now) const
    {
        return info.st_dev == now.st_dev && info.st_ino == now.st_ino && info.st_size == now.st_size
            && info.st_mtim == now.st_mtim && info.st_ctim == now.st_ctim;
    }
};

FileContentsCache::FileContentsCache(size_t capacity)
    : m_capacity(std::max<size_t>(capacity, 1))
{
}

FileContentsCache::~FileContentsCache()
{
    for (auto& entry : m_entries)
        wipe(entry.contents);
}

std::optional<std::string> FileContentsCache::contentsAtPath(const std::filesystem::path& path)
{
    const std::string key = path.string();
    std::lock_guard lock(m_mutex);
    // Looked at before the read, so that the contents kept are never older than what is known of the file.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        forgetLocked(key);
        return std::nullopt;
    }
    auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) { return entry.path == key; });
    if (found != m_entries.end() && found->describes(info))
        return found->contents;

    forgetLocked(key);
    auto contents = FileManager::contentsAtPath(path);
    if (!contents)
        return std::nullopt;
    // A later change gets a change time no earlier than the file system's clock now. Only when that
    // clock has moved past the change time seen above does every later change show as a new time.
    timespec now {};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (!(now > info.st_ctim))
        return contents;
    if (m_entries.size() >= m_capacity) {
        wipe(m_entries.back().contents);
        m_entries.pop_back();
    }
    m_entries.push_front(Entry { key, info, *contents });
    return contents;
}

void FileContentsCache::forgetLocked(const std::string& path)
{
    auto found = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& entry) { return entry.path == path; });
    if (found == m_entries.end())
        return;
    wipe(found->contents);
    m_entries.erase(found);
}

}
