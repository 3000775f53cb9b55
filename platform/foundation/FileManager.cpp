/*
 * Wraps file system calls as the system's file manager does, turning failures into a `Status`
 * whose text names the action, the path and the reason. The home folder is one process-wide path
 * behind a mutex, and the standard folders are built from it. Reads go through plain descriptors
 * with `contentsOfDescriptor`. Every write goes through `writeAtomically`, which writes a
 * temporary file beside the target and renames it over the target.
 */
#include "platform/foundation/FileManager.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <glib.h>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform {

namespace {

std::mutex& homeMutex()
{
    static std::mutex mutex;
    return mutex;
}

fs::path& homeStorage()
{
    static fs::path home;
    return home;
}

// Gives texts such as "cannot remove /d/x: no such file or folder".
Status failure(std::string_view what, const fs::path& path, const std::string& reason)
{
    return Status::failure(std::string(what) + " " + path.string() + ": " + reason);
}

Status failure(std::string_view what, const fs::path& path, const std::error_code& error)
{
    return failure(what, path, error.message());
}

// Loops because a write may take fewer bytes than asked; an interrupted call is retried, and any
// other error stops the loop.
bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

}

void FileManager::setHomeDirectory(const fs::path& path)
{
    std::lock_guard lock(homeMutex());
    homeStorage() = path;
}

fs::path FileManager::homeDirectory()
{
    std::lock_guard lock(homeMutex());
    // An empty override, as set by passing an empty path, means the user's home folder from GLib.
    if (homeStorage().empty())
        return fs::path(g_get_home_dir());
    return homeStorage();
}

// Each kind gives one path under the home folder; the folders are neither created nor checked.
std::vector<fs::path> FileManager::URLsForDirectory(SearchPathDirectory directory)
{
    fs::path home = homeDirectory();
    switch (directory) {
    case SearchPathDirectory::Documents:
        return { home / "Documents" };
    case SearchPathDirectory::Library:
        return { home / "Library" };
    case SearchPathDirectory::Caches:
        return { home / "Library" / "Caches" };
    case SearchPathDirectory::Temporary:
        return { home / "tmp" };
    }
    // Reached only for a value outside the listed kinds.
    return { home };
}

bool FileManager::fileExists(const fs::path& path)
{
    // `symlink_status` does not follow links, so a dangling link counts as existing, and a failed
    // check counts as absent.
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

bool FileManager::isDirectory(const fs::path& path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

Status FileManager::removeItem(const fs::path& path)
{
    // `remove_all` removes folders with their contents; a missing path is refused first, because
    // `remove_all` would report nothing removed as success.
    if (!fileExists(path))
        return failure("cannot remove", path, "no such file or folder");
    std::error_code error;
    fs::remove_all(path, error);
    if (error)
        return failure("cannot remove", path, error);
    return Status::success();
}

Status FileManager::copyItem(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    auto source = fs::symlink_status(from, error);
    if (!fs::exists(source))
        return failure("cannot copy", from, "no such file or folder");
    // An existing destination is refused rather than overwritten or merged, and links are copied
    // as links, not as what they point to.
    if (fileExists(to))
        return failure("cannot copy to", to, "it already exists");
    if (fs::is_directory(source)) {
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
        if (error) {
            // Leave no half-copied folder behind: the caller sees either all or nothing.
            std::error_code ignored;
            fs::remove_all(to, ignored);
            return failure("cannot copy " + from.string() + " to", to, error);
        }
        return Status::success();
    }
    fs::copy(from, to, fs::copy_options::copy_symlinks, error);
    if (error)
        return failure("cannot copy " + from.string() + " to", to, error);
    return Status::success();
}

Status FileManager::createDirectory(const fs::path& path)
{
    std::error_code error;
    // Missing parents are made too, and a folder already there counts as success; the second check
    // catches a file in its place.
    fs::create_directories(path, error);
    if (error)
        return failure("cannot create folder", path, error);
    if (!fs::is_directory(path, error))
        return failure("cannot create folder", path, "a file of that name exists");
    return Status::success();
}

Status FileManager::createFile(const fs::path& path, std::string_view contents)
{
    // An existing file is replaced whole.
    return writeAtomically(path, contents);
}

std::optional<std::string> FileManager::contentsAtPath(const fs::path& path)
{
    // Plain descriptor reads: a stream costs more than the read itself for the small files read on
    // every call. A path that is not a regular file is refused before anything is read; non-blocking
    // so that a pipe at the path cannot hold the caller.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    auto contents = contentsOfDescriptor(fd, static_cast<size_t>(info.st_size));
    ::close(fd);
    return contents;
}

std::optional<std::string> FileManager::contentsOfDescriptor(int fd, size_t expectedSize)
{
    // Reads by offset with `pread`, so the descriptor's position does not matter. With an expected
    // size of 10, the first read asks for 11 and gets 10, ending at once. If the file grew to 15,
    // the first read gets 11, the buffer doubles to 22, then a read of 4 more and an empty read
    // end the loop.
    std::string contents(expectedSize + 1, '\0'); // one more, to see the end in one read
    size_t used = 0;
    for (;;) {
        if (used == contents.size())
            contents.resize(contents.size() * 2);
        const size_t asked = contents.size() - used;
        ssize_t got = ::pread(fd, contents.data() + used, asked, static_cast<off_t>(used));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        used += static_cast<size_t>(got);
        // A short read that brings exactly the size the file had is its end: no read more to learn that.
        if (static_cast<size_t>(got) < asked && used == expectedSize)
            break;
    }
    contents.resize(used);
    return contents;
}

std::optional<std::vector<uint8_t>> FileManager::dataAtPath(const fs::path& path)
{
    auto contents = contentsAtPath(path);
    if (!contents)
        return std::nullopt;
    return std::vector<uint8_t>(contents->begin(), contents->end());
}

Status FileManager::writeAtomically(const fs::path& path, std::string_view contents)
{
    if (path.filename().empty())
        return failure("cannot write", path, "not a file name");
    fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    // The temporary file sits in the target's folder, so "/d/settings.json" gets
    // "/d/.settings.json.XXXXXX". The rename below therefore stays on one file system and replaces
    // the target in one step.
    std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    int fd = mkstemp(temporary.data());
    if (fd < 0)
        return failure("cannot write", path, strerror(errno));

    // Keep the old file's permissions; a new file stays owner-only as mkstemp made it, since the
    // device folder holds one user's private data.
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0)
        fchmod(fd, old.st_mode & 07777);

    // The data is flushed to disk before the rename, so it is on disk before the new name can
    // point at it.
    bool written = writeAll(fd, contents.data(), contents.size()) && fsync(fd) == 0;
    // errno is saved before `close`, which may change it, and a failed close also counts as a
    // failed write.
    int savedErrno = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        savedErrno = errno;
    }
    if (!written) {
        ::unlink(temporary.c_str());
        return failure("cannot write", path, strerror(savedErrno));
    }
    // On a failed rename the target keeps its old contents and the temporary file is removed.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        savedErrno = errno;
        ::unlink(temporary.c_str());
        return failure("cannot write", path, strerror(savedErrno));
    }
    return Status::success();
}

Status FileManager::writeAtomically(const fs::path& path, std::span<const uint8_t> contents)
{
    return writeAtomically(path, std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()));
}

}
