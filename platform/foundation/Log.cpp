#include "platform/foundation/Log.h"

#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

struct LogSink {
    std::mutex mutex;
    FILE* file { nullptr };
};

LogSink& sink()
{
    static auto* instance = new LogSink; // Never destroyed: threads may log during exit.
    return *instance;
}

}

void Log::line(std::string_view text)
{
    std::string whole(text);
    whole.push_back('\n');
    auto& out = sink();
    std::lock_guard lock(out.mutex);
    fwrite(whole.data(), 1, whole.size(), stderr);
    fflush(stderr);
    if (out.file) {
        fwrite(whole.data(), 1, whole.size(), out.file);
        fflush(out.file);
    }
}

std::string Log::printable(std::string_view text, size_t limit)
{
    static const char hex[] = "0123456789abcdef";
    size_t kept = text.size();
    if (kept > limit) {
        kept = limit;
        // Cut on a character boundary: never inside a UTF-8 sequence.
        while (kept > 0 && (static_cast<unsigned char>(text[kept]) & 0xC0) == 0x80)
            --kept;
    }
    std::string out;
    out.reserve(kept + 16);
    for (unsigned char c : text.substr(0, kept)) {
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '"':
        case '\\':
            out += '\\';
            out += static_cast<char>(c);
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    if (kept < text.size())
        out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}

bool Log::setFile(const std::filesystem::path& path)
{
    // Owner-only: the log may name what the user did, and the device folder beside it is owner-only
    // too. A file of ours that is there already is tightened as well; a device or a pipe keeps its mode.
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 07777) != 0600)
        fchmod(fd, 0600);
    FILE* file = fdopen(fd, "a");
    if (!file) {
        close(fd);
        return false;
    }
    auto& out = sink();
    std::lock_guard lock(out.mutex);
    if (out.file)
        fclose(out.file);
    out.file = file;
    return true;
}

}
