#include "platform/foundation/Log.h"

#include <cstdio>
#include <mutex>
#include <string>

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

bool Log::setFile(const std::filesystem::path& path)
{
    FILE* file = fopen(path.c_str(), "a");
    if (!file)
        return false;
    auto& out = sink();
    std::lock_guard lock(out.mutex);
    if (out.file)
        fclose(out.file);
    out.file = file;
    return true;
}

}
