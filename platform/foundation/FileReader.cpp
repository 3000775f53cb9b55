/*
 * Keeps a bounded most-recently-used list of open read-only descriptors, keyed by path string and
 * guarded by one mutex. Each read stats the path first. It reuses the cached descriptor only when
 * device, inode and change time still match; otherwise it closes that descriptor and opens the
 * file anew, dropping the least recently read entry when the list is full. Every failure closes
 * the path's cached descriptor, so the next read starts fresh.
 */
#include "platform/foundation/FileReader.h"

#include "platform/foundation/FileManager.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Equal device and inode mean the same file object, so a file renamed over the path, which has a
// new inode, never matches.
bool sameFile(const struct stat& a, const struct stat& b)
{
    // The change time moves with every write and every change of mode, owner or links.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_ctim.tv_sec == b.st_ctim.tv_sec
        && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}

struct FileReader::OpenFile {
    std::string path;
    struct stat info {};
    int fd = -1;
};

// A capacity of 0 is raised to 1, so a freshly opened file always has a slot.
FileReader::FileReader(size_t capacity)
    : m_capacity(std::max<size_t>(capacity, 1))
{
}

FileReader::~FileReader()
{
    for (auto& file : m_files)
        ::close(file.fd);
}

Result<std::string> FileReader::contentsAtPath(const std::filesystem::path& path)
{
    using R = Result<std::string>;
    const std::string key = path.string();
    std::lock_guard lock(m_mutex);
    struct stat now {};
    // The path is looked at before the cache, so a removed file is reported even while its
    // descriptor is still open.
    if (::stat(path.c_str(), &now) != 0) {
        const int error = errno;
        closeLocked(key);
        return R::failure(strerror(error));
    }
    if (!S_ISREG(now.st_mode)) {
        closeLocked(key);
        return R::failure("not a regular file");
    }
    auto found = std::find_if(m_files.begin(), m_files.end(), [&](const OpenFile& file) { return file.path == key; });
    if (found != m_files.end() && sameFile(found->info, now)) {
        // A hit moves the entry to the front, where the read below expects it and where eviction
        // will reach it last.
        m_files.splice(m_files.begin(), m_files, found);
    } else {
        closeLocked(key);
        // Non-blocking, so that a pipe put at the path after the look-up cannot hold the caller.
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return R::failure(strerror(errno));
        // The fstat overwrites the path's stat, so the cached info and the expected size describe
        // the file actually opened.
        if (::fstat(fd, &now) != 0 || !S_ISREG(now.st_mode)) {
            ::close(fd);
            return R::failure("not a regular file");
        }
        if (m_files.size() >= m_capacity) {
            ::close(m_files.back().fd);
            m_files.pop_back();
        }
        m_files.push_front({ key, now, fd });
    }
    // The front entry is the one just hit or just pushed.
    auto contents = FileManager::contentsOfDescriptor(m_files.front().fd, static_cast<size_t>(now.st_size));
    if (!contents) {
        const int error = errno;
        closeLocked(key);
        return R::failure(strerror(error));
    }
    return std::move(*contents);
}

void FileReader::closeLocked(const std::string& path)
{
    auto found = std::find_if(m_files.begin(), m_files.end(), [&](const OpenFile& file) { return file.path == path; });
    if (found == m_files.end())
        return;
    ::close(found->fd);
    m_files.erase(found);
}

}
