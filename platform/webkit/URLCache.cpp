/*
 * Keeps the process-wide URLCache, whose disk folder the web views' network session caches in, and
 * empties WebKit's caches on request. The shared instance sits behind a mutex and is created
 * lazily with default sizes. Replacing it after the session exists only logs a notice, because the
 * session already holds its cache directory. Clearing runs on the main thread, through the
 * session's website data manager when a session exists, or else by deleting the disk folder's
 * contents directly.
 */
#include "platform/webkit/URLCache.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Log.h"
#include "platform/runloop/MainQueue.h"
#include "platform/webkit/WebKitSession.h"

#include <mutex>

namespace platform {

namespace {
std::mutex s_mutex;
std::shared_ptr<URLCache> s_shared;
}

std::shared_ptr<URLCache> URLCache::create(uint64_t memoryCapacity, uint64_t diskCapacity, std::string diskPath)
{
    // Uses new directly because the constructor is private, which make_shared could not reach.
    return std::shared_ptr<URLCache>(new URLCache(memoryCapacity, diskCapacity, std::move(diskPath)));
}

URLCache::URLCache(uint64_t memoryCapacity, uint64_t diskCapacity, std::string diskPath)
    : m_memoryCapacity(memoryCapacity)
    , m_diskCapacity(diskCapacity)
    , m_diskPath(diskPath.empty() ? std::string("nsurlcache") : std::move(diskPath))
{
}

std::shared_ptr<URLCache> URLCache::sharedURLCache()
{
    std::lock_guard lock(s_mutex);
    if (!s_shared)
        s_shared = std::shared_ptr<URLCache>(new URLCache(4 * 1024 * 1024, 20 * 1024 * 1024, "nsurlcache"));
    return s_shared;
}

void URLCache::setSharedURLCache(std::shared_ptr<URLCache> cache)
{
    std::lock_guard lock(s_mutex);
    // Only a different disk path after the session exists earns the notice. The new cache is
    // installed in every case, and installing null makes the next sharedURLCache call build a
    // fresh default.
    if (WebKitSession::existing() && s_shared && cache && cache->diskPath() != s_shared->diskPath())
        Log::line("URLCache: the web views' session already caches in " + s_shared->diskPath() + "; a new disk path takes effect at the next start");
    s_shared = std::move(cache);
}

std::filesystem::path URLCache::diskDirectory() const
{
    // Takes the last entry of the search path list, so it relies on that list not being empty.
    return FileManager::URLsForDirectory(SearchPathDirectory::Caches).back() / m_diskPath;
}

void URLCache::removeAllCachedResponses()
{
    if (!MainQueue::isMainThread()) {
        // The caller does not wait for the clearing; it happens on the main thread, where WebKit lives.
        MainQueue::defer([] { URLCache::sharedURLCache()->removeAllCachedResponses(); });
        return;
    }
    // existing() does not create a session, so clearing never creates one.
    if (auto* session = WebKitSession::existing()) {
        auto* manager = webkit_network_session_get_website_data_manager(session);
        // A timespan of 0 clears entries of every age.
        webkit_website_data_manager_clear(manager,
            static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_MEMORY_CACHE | WEBKIT_WEBSITE_DATA_DISK_CACHE), 0, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer) {
                GError* error = nullptr;
                if (!webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error)) {
                    Log::line(std::string("URLCache: clearing the cache failed: ") + (error ? error->message : "unknown error"));
                    g_clear_error(&error);
                }
            },
            nullptr);
        return;
    }
    // No web view has run yet in this process: only the disk folder of earlier runs holds responses.
    auto folder = diskDirectory();
    // Errors are ignored: a missing folder yields an empty iteration, and entries that cannot be
    // deleted stay in place.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
}

}
