#pragma once

#include "platform/security/OSStatus.h"
#include "platform/security/SecItem.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace platform {

// The device's key chain: one SQLite file outside every app container (mode 0600, created on first
// use), so items outlive a reinstalled app. Items are partitioned by access group, which the
// application's start-up sets to its bundle identifier. Each add and delete is one transaction, so a
// crash never leaves half an item; the connection is shared by every thread of the process under one
// lock. While the key chain is in use the process holds the file alone, which spares every call the
// locks that sharing it would take; once it has gone unused for `idleRelease` the connection is closed
// (on the background queue: the close syncs the file), so that other processes can open the file
// again. While another process holds the file, a call waits for it a tenth of a second on the main
// thread and two seconds elsewhere, never holding the process's lock while it waits. Rows that cannot
// be read are left out of every answer and left in the file. SecItemAdd, SecItemCopyMatching and
// SecItemDelete call here.
class Keychain {
public:
    static constexpr std::chrono::milliseconds idleRelease { 1000 };

    static OSStatus add(const SecDictionary& attributes, SecItemResult* result);
    static OSStatus copyMatching(const SecDictionary& query, SecItemResult* result);
    static OSStatus remove(const SecDictionary& query);
    // How many items of the current access group match `query`; 0 when the database is unusable.
    static size_t countMatching(const SecDictionary& query);

    // Closes the connection (tests, shutdown). The next call opens the file again.
    static void close();
    // Why the last call that failed on the database failed ("cannot write PATH: disk is full"); empty
    // after a call that reached the database without a fault.
    static std::string lastFailure();

    // Where the database lives: the current device folder's key chain unless set (tests set a
    // temporary file). Closes any open connection; the file is opened on the next call. Empty when
    // neither is known, and every call then answers errSecNotAvailable.
    static void setDatabasePath(const std::filesystem::path& path);
    static std::filesystem::path databasePath();

    // The partition of the calling application: the main bundle's identifier unless set.
    static void setAccessGroup(const std::string& group);
    static std::string accessGroup();

    // Asked before an item guarded by user presence is read; answers errSecSuccess when the user
    // passed. Runs on the reading thread, which it may block, outside the key chain's lock. Without a
    // handler such items cannot be read (errSecInteractionNotAllowed).
    using UserPresenceHandler = std::function<OSStatus(const SecAccessControl& guard, const std::string& prompt)>;
    static void setUserPresenceHandler(UserPresenceHandler handler);
};

}
