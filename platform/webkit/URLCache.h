#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace platform {

// The shared cache of web responses. Its disk folder lies in the container's Library/Caches under
// `diskPath`; the web views' network session is made with it, so install the shared cache before
// the first web view is made. `removeAllCachedResponses` empties WebKit's memory and disk caches and
// may be called from any thread (it hops to the main thread).
class URLCache {
public:
    static std::shared_ptr<URLCache> create(uint64_t memoryCapacity, uint64_t diskCapacity, std::string diskPath);
    static std::shared_ptr<URLCache> sharedURLCache();
    static void setSharedURLCache(std::shared_ptr<URLCache> cache);

    void removeAllCachedResponses();

    uint64_t memoryCapacity() const { return m_memoryCapacity; }
    uint64_t diskCapacity() const { return m_diskCapacity; }
    const std::string& diskPath() const { return m_diskPath; }
    // The folder the disk cache lives in: <container>/Library/Caches/<diskPath>.
    std::filesystem::path diskDirectory() const;

private:
    URLCache(uint64_t memoryCapacity, uint64_t diskCapacity, std::string diskPath);

    uint64_t m_memoryCapacity;
    uint64_t m_diskCapacity;
    std::string m_diskPath;
};

}
