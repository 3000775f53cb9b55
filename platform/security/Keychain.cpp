#include "platform/security/Keychain.h"

#include "platform/device/DeviceFolder.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/runloop/BackgroundQueue.h"
#include "platform/runloop/MainQueue.h"
#include "platform/runloop/Timer.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace platform {

namespace {

constexpr const char* schema = "CREATE TABLE IF NOT EXISTS items("
                               " id INTEGER PRIMARY KEY,"
                               " access_group TEXT NOT NULL,"
                               " class TEXT NOT NULL,"
                               " attributes BLOB NOT NULL,"
                               " value BLOB);"
                               // A key chain holds few items; an index would cost a page write on every change.
                               "DROP INDEX IF EXISTS items_by_class;";

struct Statement {
    sqlite3_stmt* handle = nullptr;
    void finalize()
    {
        sqlite3_finalize(handle);
        handle = nullptr;
    }
};

struct State {
    std::mutex mutex;
    std::optional<std::filesystem::path> path;
    std::optional<std::string> accessGroup;
    Keychain::UserPresenceHandler presenceHandler;
    std::string lastFailure;
    sqlite3* db = nullptr;
    // When the connection was last used (read by the main loop without the lock), and whether the
    // main loop watches it for going idle.
    std::atomic<std::chrono::steady_clock::time_point> lastUse;
    bool releaseWatched = false;
    // Rows that could not be read and have been logged, so that each is named once.
    std::set<int64_t> reportedDamage;
    Statement select;
    Statement insert;
    Statement erase;
    // Every write is one transaction: its three statements are kept prepared like the others.
    Statement begin;
    Statement commit;
    Statement rollback;

    void closeLocked()
    {
        select.finalize();
        insert.finalize();
        erase.finalize();
        begin.finalize();
        commit.finalize();
        rollback.finalize();
        sqlite3_close_v2(db);
        db = nullptr;
    }
};

State& state()
{
    static State* instance = new State; // never destroyed: threads may still call during exit
    return *instance;
}

// Unless start-up or a test chose otherwise, the key chain is the current device's and the access group
// the main bundle's identifier.
std::filesystem::path pathLocked(const State& s)
{
    if (s.path)
        return *s.path;
    auto device = DeviceFolder::current();
    return device ? device->keychainPath() : std::filesystem::path();
}

std::string accessGroupLocked(const State& s)
{
    if (s.accessGroup)
        return *s.accessGroup;
    auto bundle = Bundle::mainBundle();
    return bundle ? bundle->bundleIdentifier() : std::string();
}

// How long a call waits for another process to let go of the file: on the main thread a tenth of a
// second, so the screen never freezes on a locked key chain; elsewhere up to two seconds.
std::chrono::milliseconds busyWait()
{
    return std::chrono::milliseconds(MainQueue::isMainThread() ? 100 : 2000);
}

// Keeps the reason of a failure for `Keychain::lastFailure` and answers `status`.
OSStatus failed(State& s, OSStatus status, const std::string& what, std::string reason = {})
{
    if (reason.empty() && s.db)
        reason = sqlite3_errmsg(s.db);
    s.lastFailure = what + " " + pathLocked(s).string() + (reason.empty() ? std::string() : ": " + reason);
    return status;
}

// Opens the database when it is not open yet, creating the file with mode 0600. Another process
// holding the file makes it fail at once with `busy` set; the caller decides whether to try again.
OSStatus connectLocked(State& s, bool& busy)
{
    busy = false;
    if (s.db)
        return errSecSuccess;
    const std::filesystem::path path = pathLocked(s);
    if (path.empty())
        return errSecNotAvailable;
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return failed(s, errSecNotAvailable, "cannot open", strerror(errno));
    ::fchmod(fd, 0600); // an older file with a wider mode is tightened
    ::close(fd);

    if (sqlite3_open_v2(path.c_str(), &s.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        failed(s, errSecNotAvailable, "cannot open");
        s.closeLocked();
        return errSecNotAvailable;
    }
    // WAL keeps each commit atomic across a crash without a sync on every write. The connection holds
    // the file alone until it closes: no shared-memory index and no file locks taken and given back
    // several times a call. Exclusive mode must be set before the journal mode is, or the shared index
    // is made anyway.
    if (sqlite3_exec(s.db, "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;",
                     nullptr, nullptr, nullptr) != SQLITE_OK
        || sqlite3_exec(s.db, schema, nullptr, nullptr, nullptr) != SQLITE_OK
        || sqlite3_prepare_v3(s.db, "SELECT id, attributes, value FROM items WHERE access_group = ?1 AND class = ?2 ORDER BY id",
                              -1, SQLITE_PREPARE_PERSISTENT, &s.select.handle, nullptr) != SQLITE_OK
        || sqlite3_prepare_v3(s.db, "INSERT INTO items(access_group, class, attributes, value) VALUES(?1, ?2, ?3, ?4)", -1,
                              SQLITE_PREPARE_PERSISTENT, &s.insert.handle, nullptr) != SQLITE_OK
        || sqlite3_prepare_v3(s.db, "DELETE FROM items WHERE id = ?1", -1, SQLITE_PREPARE_PERSISTENT,
                              &s.erase.handle, nullptr) != SQLITE_OK
        || sqlite3_prepare_v3(s.db, "BEGIN IMMEDIATE", -1, SQLITE_PREPARE_PERSISTENT, &s.begin.handle, nullptr) != SQLITE_OK
        || sqlite3_prepare_v3(s.db, "COMMIT", -1, SQLITE_PREPARE_PERSISTENT, &s.commit.handle, nullptr) != SQLITE_OK
        || sqlite3_prepare_v3(s.db, "ROLLBACK", -1, SQLITE_PREPARE_PERSISTENT, &s.rollback.handle, nullptr) != SQLITE_OK) {
        busy = (sqlite3_extended_errcode(s.db) & 0xFF) == SQLITE_BUSY;
        failed(s, errSecNotAvailable, "cannot use");
        s.closeLocked();
        return errSecNotAvailable;
    }
    return errSecSuccess;
}

// Closes the connection once it has gone unused for `Keychain::idleRelease`, checked on the main loop
// so that no thread of its own is needed; without a running loop the connection stays open until
// `Keychain::close`. The close itself copies the log into the file and syncs it, which takes longer
// than a frame, so it runs on the background queue.
void watchForIdleLocked(State& s)
{
    s.lastUse = std::chrono::steady_clock::now();
    if (s.releaseWatched || !s.db)
        return;
    s.releaseWatched = true;
    MainQueue::defer([] {
        Timer::create(Keychain::idleRelease, true, [](Timer& timer) {
            if (std::chrono::steady_clock::now() - state().lastUse.load() < Keychain::idleRelease)
                return;
            timer.invalidate();
            BackgroundQueue::runOffMain([] {
                auto& s = state();
                std::lock_guard lock(s.mutex);
                s.releaseWatched = false;
                if (s.db && std::chrono::steady_clock::now() - s.lastUse.load() < Keychain::idleRelease)
                    watchForIdleLocked(s); // used again meanwhile
                else
                    s.closeLocked();
            });
        })->schedule();
    });
}

// Takes the process lock for a call, with the connection open and watched for going idle. Another
// process holding the file is waited for a millisecond at a time with the lock let go between the
// tries, so that a background call waiting its two seconds never keeps a main-thread call waiting
// longer than its own tenth of a second.
OSStatus lockConnected(State& s, std::unique_lock<std::mutex>& lock)
{
    const auto deadline = std::chrono::steady_clock::now() + busyWait();
    for (;;) {
        lock = std::unique_lock(s.mutex);
        s.lastFailure.clear();
        bool busy = false;
        OSStatus status = connectLocked(s, busy);
        if (status == errSecSuccess)
            watchForIdleLocked(s);
        if (!busy || std::chrono::steady_clock::now() >= deadline)
            return status;
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool isAttributeKey(std::string_view key)
{
    return key != kSecClass && key != kSecValueData && !key.starts_with("return-") && !key.starts_with("use-");
}

// The attributes that make two items the same item: a second add with equal values is a duplicate.
std::vector<std::string_view> identityOf(std::string_view itemClass)
{
    if (itemClass == kSecClassKey)
        return { kSecAttrKeyClass, kSecAttrKeyType, kSecAttrApplicationTag, kSecAttrApplicationLabel };
    return { kSecAttrAccount, kSecAttrService };
}

bool equalValues(const SecValue& a, const SecValue& b)
{
    if (a.index() != b.index())
        return false;
    if (auto* left = std::get_if<SecAccessControlRef>(&a)) {
        auto& right = std::get<SecAccessControlRef>(b);
        return (!*left && !right) || (*left && right && **left == *right);
    }
    return a == b;
}

std::optional<std::string_view> classOf(const SecDictionary& dictionary)
{
    auto found = dictionary.find(kSecClass);
    if (found == dictionary.end())
        return std::nullopt;
    auto* text = std::get_if<std::string>(&found->second);
    if (!text || (*text != kSecClassKey && *text != kSecClassGenericPassword))
        return std::nullopt;
    return *text;
}

bool flag(const SecDictionary& dictionary, std::string_view key)
{
    auto found = dictionary.find(key);
    if (found == dictionary.end())
        return false;
    auto* value = std::get_if<bool>(&found->second);
    return value && *value;
}

std::string text(const SecDictionary& dictionary, std::string_view key)
{
    auto found = dictionary.find(key);
    if (found == dictionary.end())
        return {};
    auto* value = std::get_if<std::string>(&found->second);
    return value ? *value : std::string();
}

nlohmann::json encode(const SecDictionary& attributes)
{
    nlohmann::json object = nlohmann::json::object();
    // Not a structured binding: clang before 16 (the fuzz build) cannot capture one in the lambda.
    for (const auto& entry : attributes) {
        const std::string& key = entry.first;
        const auto& value = entry.second;
        if (!isAttributeKey(key))
            continue;
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::vector<uint8_t>>)
                    object[key] = nlohmann::json::binary(v);
                else if constexpr (std::is_same_v<T, SecAccessControlRef>)
                    object[key] = v ? nlohmann::json { { "protection", v->protection() }, { "flags", v->flags() } }
                                    : nlohmann::json();
                else
                    object[key] = v;
            },
            value);
    }
    return object;
}

std::optional<SecDictionary> decode(const nlohmann::json& object)
{
    if (!object.is_object())
        return std::nullopt;
    SecDictionary attributes;
    for (const auto& [key, value] : object.items()) {
        if (value.is_boolean())
            attributes[key] = value.get<bool>();
        else if (value.is_number_integer())
            attributes[key] = value.get<int64_t>();
        else if (value.is_string())
            attributes[key] = value.get<std::string>();
        else if (value.is_binary())
            attributes[key] = std::vector<uint8_t>(value.get_binary().begin(), value.get_binary().end());
        else if (value.is_null())
            attributes[key] = SecAccessControlRef(); // an item added with no access control
        else if (value.is_object() && value.contains("protection") && value["protection"].is_string()
                 && value.contains("flags") && value["flags"].is_number_unsigned())
            attributes[key] = std::make_shared<const SecAccessControl>(value["protection"].get<std::string>(),
                                                                       value["flags"].get<SecAccessControlCreateFlags>());
        else
            return std::nullopt;
    }
    return attributes;
}

struct StoredItem {
    int64_t id = 0;
    SecDictionary attributes;
    std::vector<uint8_t> value;
};

// Every item of the class in the current access group; nullopt with `status` set on a database fault.
// Rows whose attributes cannot be read (a damaged file) are left out and left alone, each named once
// in the log, so that one bad row does not break every later call.
std::optional<std::vector<StoredItem>> itemsOfClassLocked(State& s, std::string_view itemClass, OSStatus& status)
{
    sqlite3_stmt* select = s.select.handle;
    const std::string group = accessGroupLocked(s);
    sqlite3_reset(select);
    sqlite3_bind_text(select, 1, group.data(), static_cast<int>(group.size()), SQLITE_STATIC);
    sqlite3_bind_text(select, 2, itemClass.data(), static_cast<int>(itemClass.size()), SQLITE_STATIC);
    std::vector<StoredItem> items;
    int step;
    while ((step = sqlite3_step(select)) == SQLITE_ROW) {
        StoredItem item;
        item.id = sqlite3_column_int64(select, 0);
        auto* blob = static_cast<const uint8_t*>(sqlite3_column_blob(select, 1));
        auto blobSize = static_cast<size_t>(sqlite3_column_bytes(select, 1));
        auto json = nlohmann::json::from_cbor(blob, blob + blobSize, true, false);
        auto attributes = decode(json);
        if (!attributes) {
            if (s.reportedDamage.insert(item.id).second)
                Log::line("key chain: item " + std::to_string(item.id) + " of " + pathLocked(s).string() + " cannot be read and is left out");
            continue;
        }
        item.attributes = std::move(*attributes);
        auto* value = static_cast<const uint8_t*>(sqlite3_column_blob(select, 2));
        item.value.assign(value, value + sqlite3_column_bytes(select, 2));
        items.push_back(std::move(item));
    }
    sqlite3_reset(select);
    sqlite3_clear_bindings(select);
    if (step != SQLITE_DONE) {
        status = failed(s, errSecIO, "cannot read");
        return std::nullopt;
    }
    return items;
}

bool matches(const StoredItem& item, const SecDictionary& query)
{
    for (const auto& [key, value] : query) {
        if (!isAttributeKey(key))
            continue;
        auto found = item.attributes.find(key);
        if (found == item.attributes.end() || !equalValues(found->second, value))
            return false;
    }
    return true;
}

bool sameIdentity(const StoredItem& item, const SecDictionary& attributes, std::string_view itemClass)
{
    for (auto key : identityOf(itemClass)) {
        auto mine = item.attributes.find(key);
        auto theirs = attributes.find(key);
        const bool mineThere = mine != item.attributes.end();
        const bool theirsThere = theirs != attributes.end();
        if (mineThere != theirsThere || (mineThere && !equalValues(mine->second, theirs->second)))
            return false;
    }
    return true;
}

// Runs a prepared statement that gives no rows, ready to run again afterwards.
bool runOnce(sqlite3_stmt* statement)
{
    const int step = sqlite3_step(statement);
    sqlite3_reset(statement);
    return step == SQLITE_DONE;
}

class Transaction {
public:
    explicit Transaction(State& s)
        : m_state(s)
        , m_open(runOnce(s.begin.handle))
    {
    }
    ~Transaction() { rollback(); }
    bool isOpen() const { return m_open; }
    void rollback()
    {
        if (m_open)
            runOnce(m_state.rollback.handle);
        m_open = false;
    }
    bool commit()
    {
        m_open = false;
        if (runOnce(m_state.commit.handle))
            return true;
        runOnce(m_state.rollback.handle);
        return false;
    }

private:
    State& m_state;
    bool m_open;
};

std::vector<uint8_t> persistentRefFor(int64_t id)
{
    std::vector<uint8_t> bytes(8);
    for (int i = 7; i >= 0; --i, id >>= 8)
        bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(id & 0xFF);
    return bytes;
}

// Fills what the query's return keys ask for.
OSStatus fillResult(const StoredItem& item, std::string_view itemClass, const SecDictionary& query, SecItemResult* result)
{
    if (!result)
        return errSecSuccess;
    *result = {};
    if (flag(query, kSecReturnRef) && itemClass == kSecClassKey) {
        auto keyClass = text(item.attributes, kSecAttrKeyClass) == kSecAttrKeyClassPublic ? SecKeyClass::Public
                                                                                          : SecKeyClass::Private;
        result->key = SecKey::createWithData(item.value, keyClass);
        if (!result->key)
            return errSecDecode;
    }
    if (flag(query, kSecReturnData))
        result->data = item.value;
    if (flag(query, kSecReturnPersistentRef))
        result->persistentRef = persistentRefFor(item.id);
    if (flag(query, kSecReturnAttributes)) {
        result->attributes = item.attributes;
        (*result->attributes)[std::string(kSecClass)] = std::string(itemClass);
    }
    return errSecSuccess;
}

// A fault of a statement closes the connection, so that the next call starts again from the file.
OSStatus fault(State& s, OSStatus status)
{
    if (s.lastFailure.empty())
        failed(s, status, "cannot write");
    s.closeLocked();
    return status;
}

// Inside a write the transaction ends before the connection closes; it must not outlive its handle.
OSStatus fault(State& s, Transaction& transaction, OSStatus status)
{
    transaction.rollback();
    return fault(s, status);
}

// Runs `body(state, transaction, itemClass, items)` for a write: the dictionary's class, the lock, the
// connection, an open transaction and every stored item of the class. A fault before `body` ends the
// transaction before the connection closes, as `body` must too.
template<typename Body>
OSStatus writeItemsOfClass(const SecDictionary& dictionary, Body&& body)
{
    auto itemClass = classOf(dictionary);
    if (!itemClass)
        return errSecParam;
    auto& s = state();
    std::unique_lock<std::mutex> lock;
    if (OSStatus status = lockConnected(s, lock))
        return status;
    Transaction transaction(s);
    if (!transaction.isOpen())
        return fault(s, errSecIO);
    OSStatus status = errSecSuccess;
    auto items = itemsOfClassLocked(s, *itemClass, status);
    if (!items)
        return fault(s, transaction, status);
    return body(s, transaction, *itemClass, *items);
}

}

OSStatus Keychain::add(const SecDictionary& attributes, SecItemResult* result)
{
    return writeItemsOfClass(attributes, [&](State& s, Transaction& transaction, std::string_view itemClass,
                                             const std::vector<StoredItem>& existing) -> OSStatus {
        for (const auto& item : existing) {
            if (sameIdentity(item, attributes, itemClass))
                return errSecDuplicateItem;
        }

        StoredItem item;
        for (const auto& [key, value] : attributes) {
            if (isAttributeKey(key))
                item.attributes[key] = value;
        }
        if (auto found = attributes.find(kSecValueData); found != attributes.end()) {
            if (auto* bytes = std::get_if<std::vector<uint8_t>>(&found->second))
                item.value = *bytes;
            else if (auto* textValue = std::get_if<std::string>(&found->second))
                item.value.assign(textValue->begin(), textValue->end());
            else
                return errSecParam;
        }
        auto cbor = nlohmann::json::to_cbor(encode(item.attributes));

        sqlite3_stmt* insert = s.insert.handle;
        const std::string group = accessGroupLocked(s);
        sqlite3_reset(insert);
        sqlite3_bind_text(insert, 1, group.data(), static_cast<int>(group.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, itemClass.data(), static_cast<int>(itemClass.size()), SQLITE_STATIC);
        sqlite3_bind_blob(insert, 3, cbor.data(), static_cast<int>(cbor.size()), SQLITE_STATIC);
        sqlite3_bind_blob(insert, 4, item.value.empty() ? "" : static_cast<const void*>(item.value.data()),
                          static_cast<int>(item.value.size()), SQLITE_STATIC);
        const int step = sqlite3_step(insert);
        sqlite3_reset(insert);
        sqlite3_clear_bindings(insert);
        if (step != SQLITE_DONE)
            return fault(s, transaction, errSecIO);
        item.id = sqlite3_last_insert_rowid(s.db);
        if (!transaction.commit())
            return fault(s, transaction, errSecIO);
        // The item stands; a key that cannot be made from it does not undo the add.
        fillResult(item, itemClass, attributes, result);
        return errSecSuccess;
    });
}

OSStatus Keychain::copyMatching(const SecDictionary& query, SecItemResult* result)
{
    auto itemClass = classOf(query);
    if (!itemClass)
        return errSecParam;
    auto& s = state();
    std::optional<StoredItem> found;
    UserPresenceHandler handler;
    {
        std::unique_lock<std::mutex> lock;
        if (OSStatus status = lockConnected(s, lock))
            return status;
        OSStatus status = errSecSuccess;
        auto items = itemsOfClassLocked(s, *itemClass, status);
        if (!items)
            return fault(s, status);
        for (auto& item : *items) {
            if (matches(item, query)) {
                found = std::move(item);
                break;
            }
        }
        handler = s.presenceHandler;
    }
    if (!found)
        return errSecItemNotFound;

    if (auto guard = found->attributes.find(kSecAttrAccessControl); guard != found->attributes.end()) {
        auto* control = std::get_if<SecAccessControlRef>(&guard->second);
        if (control && *control && (*control)->requiresUserPresence()) {
            if (flag(query, kSecUseNoAuthenticationUI) || !handler)
                return errSecInteractionNotAllowed;
            if (OSStatus status = handler(**control, text(query, kSecUseOperationPrompt)))
                return status;
        }
    }
    return fillResult(*found, *itemClass, query, result);
}

OSStatus Keychain::remove(const SecDictionary& query)
{
    return writeItemsOfClass(query, [&](State& s, Transaction& transaction, std::string_view,
                                        const std::vector<StoredItem>& items) -> OSStatus {
        int removed = 0;
        for (const auto& item : items) {
            if (!matches(item, query))
                continue;
            sqlite3_stmt* erase = s.erase.handle;
            sqlite3_reset(erase);
            sqlite3_bind_int64(erase, 1, item.id);
            const int step = sqlite3_step(erase);
            sqlite3_reset(erase);
            if (step != SQLITE_DONE)
                return fault(s, transaction, errSecIO);
            ++removed;
        }
        if (!removed)
            return errSecItemNotFound;
        if (!transaction.commit())
            return fault(s, transaction, errSecIO);
        return errSecSuccess;
    });
}

size_t Keychain::countMatching(const SecDictionary& query)
{
    auto itemClass = classOf(query);
    if (!itemClass)
        return 0;
    auto& s = state();
    std::unique_lock<std::mutex> lock;
    if (lockConnected(s, lock) != errSecSuccess)
        return 0;
    OSStatus status = errSecSuccess;
    auto items = itemsOfClassLocked(s, *itemClass, status);
    if (!items)
        return fault(s, status), 0;
    size_t count = 0;
    for (const auto& item : *items)
        count += matches(item, query);
    return count;
}

void Keychain::close()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.closeLocked();
}

void Keychain::setDatabasePath(const std::filesystem::path& path)
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.closeLocked();
    s.path = path;
    s.reportedDamage.clear();
}

std::filesystem::path Keychain::databasePath()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return pathLocked(s);
}

void Keychain::setAccessGroup(const std::string& group)
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.accessGroup = group;
}

std::string Keychain::accessGroup()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return accessGroupLocked(s);
}

void Keychain::setUserPresenceHandler(UserPresenceHandler handler)
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.presenceHandler = std::move(handler);
}

std::string Keychain::lastFailure()
{
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.lastFailure;
}

OSStatus SecItemAdd(const SecDictionary& attributes, SecItemResult* result)
{
    return Keychain::add(attributes, result);
}

OSStatus SecItemCopyMatching(const SecDictionary& query, SecItemResult* result)
{
    return Keychain::copyMatching(query, result);
}

OSStatus SecItemDelete(const SecDictionary& query)
{
    return Keychain::remove(query);
}

}
