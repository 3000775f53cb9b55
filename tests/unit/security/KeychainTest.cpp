/*
 * Exercises SecItemAdd, SecItemCopyMatching and SecItemDelete over the SQLite-backed Keychain. The
 * tests cover item identity, access groups, persistence, the file's mode, damaged files and rows,
 * locking by another process, idle release, key references, user-presence guards and threads. The
 * fixture points each test at a new database in its own temporary directory, with a fixed access
 * group and no presence handler. TearDown resets the handler and group and closes the connection,
 * so the next test's path applies from its first call. Several tests open their own sqlite3
 * connection to act as another process on the same file.
 */
#include "platform/runloop/MainQueue.h"
#include "platform/security/Keychain.h"
#include "platform/security/SecItem.h"
#include "tests/support/LoopPump.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sys/stat.h>
#include <thread>

using namespace platform;

namespace {

// Copies the characters into a byte vector, the form used for kSecValueData and for tags.
std::vector<uint8_t> bytes(std::string_view text) { return { text.begin(), text.end() }; }

// A minimal generic-password dictionary. The service defaults to "svc", so in most tests the
// account alone tells items apart.
SecDictionary password(const std::string& account, const std::string& service = "svc")
{
    return {
        { std::string(kSecClass), std::string(kSecClassGenericPassword) },
        { std::string(kSecAttrAccount), account },
        { std::string(kSecAttrService), service },
    };
}

// Takes the dictionary by value, so the caller's copy is unchanged. An existing entry under the
// key is overwritten.
SecDictionary with(SecDictionary dictionary, std::string_view key, SecValue value)
{
    dictionary[std::string(key)] = std::move(value);
    return dictionary;
}

class KeychainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Keychain::setDatabasePath(m_dir / "device" / "keychain.sqlite");
        Keychain::setAccessGroup("com.example.app");
        Keychain::setUserPresenceHandler(nullptr);
    }
    void TearDown() override
    {
        // Cleared so that a handler capturing a finished test's locals is never called again.
        Keychain::setUserPresenceHandler(nullptr);
        Keychain::setAccessGroup("");
        // Dropping the connection makes the next test's setDatabasePath take effect on a fresh
        // open.
        Keychain::close();
    }

    hybridtest::TempDir m_dir;
};

}

TEST_F(KeychainTest, AddedItemIsFoundDeletedAndOutlivesTheConnection)
{
    SecItemResult result;
    ASSERT_EQ(SecItemAdd(with(password("alice"), kSecValueData, bytes("s3cret")), nullptr), errSecSuccess);
    // The next call must reopen the file, so the lookups below read what was written to disk.
    Keychain::close(); // a later start reads the same file

    ASSERT_EQ(SecItemCopyMatching(with(password("alice"), kSecReturnData, true), &result), errSecSuccess);
    ASSERT_TRUE(result.data);
    EXPECT_EQ(*result.data, bytes("s3cret"));
    // Only kSecReturnData was asked for, so the key and the attributes stay empty.
    EXPECT_FALSE(result.key);
    EXPECT_FALSE(result.attributes);

    EXPECT_EQ(SecItemCopyMatching(password("bob"), &result), errSecItemNotFound);
    // The same account under another service is another item.
    EXPECT_EQ(SecItemCopyMatching(password("alice", "other"), &result), errSecItemNotFound);

    EXPECT_EQ(SecItemDelete(password("alice")), errSecSuccess);
    EXPECT_EQ(SecItemCopyMatching(password("alice"), &result), errSecItemNotFound);
    // A second delete finds nothing and says so, rather than succeeding.
    EXPECT_EQ(SecItemDelete(password("alice")), errSecItemNotFound);
}

TEST_F(KeychainTest, SecondAddOfTheSameItemIsADuplicateAndKeepsTheFirstValue)
{
    ASSERT_EQ(SecItemAdd(with(password("alice"), kSecValueData, bytes("one")), nullptr), errSecSuccess);
    // The second add is refused, and the check below shows the stored value is still "one".
    EXPECT_EQ(SecItemAdd(with(password("alice"), kSecValueData, bytes("two")), nullptr), errSecDuplicateItem);
    // Another account or service is another item.
    EXPECT_EQ(SecItemAdd(with(password("bob"), kSecValueData, bytes("three")), nullptr), errSecSuccess);
    EXPECT_EQ(SecItemAdd(with(password("alice", "svc2"), kSecValueData, bytes("four")), nullptr), errSecSuccess);

    SecItemResult result;
    ASSERT_EQ(SecItemCopyMatching(with(password("alice"), kSecReturnData, true), &result), errSecSuccess);
    EXPECT_EQ(*result.data, bytes("one"));
}

TEST_F(KeychainTest, DeleteRemovesEveryMatchingItemOnly)
{
    for (auto account : { "a", "b" })
        ASSERT_EQ(SecItemAdd(password(account, "shared"), nullptr), errSecSuccess);
    ASSERT_EQ(SecItemAdd(password("a", "kept"), nullptr), errSecSuccess);

    // Gives class and service but no account, so it matches items of any account under "shared".
    SecDictionary byService { { std::string(kSecClass), std::string(kSecClassGenericPassword) },
                              { std::string(kSecAttrService), std::string("shared") } };
    EXPECT_EQ(SecItemDelete(byService), errSecSuccess);
    // A null result asks for the status alone.
    EXPECT_EQ(SecItemCopyMatching(password("a", "shared"), nullptr), errSecItemNotFound);
    EXPECT_EQ(SecItemCopyMatching(password("b", "shared"), nullptr), errSecItemNotFound);
    EXPECT_EQ(SecItemCopyMatching(password("a", "kept"), nullptr), errSecSuccess);
}

TEST_F(KeychainTest, ItemsOfOneAccessGroupAreInvisibleToAnother)
{
    ASSERT_EQ(SecItemAdd(password("alice"), nullptr), errSecSuccess);
    // After switching groups, the item is neither found nor deleted, and adding the same account
    // is not a duplicate.
    Keychain::setAccessGroup("com.example.other");
    EXPECT_EQ(SecItemCopyMatching(password("alice"), nullptr), errSecItemNotFound);
    EXPECT_EQ(SecItemDelete(password("alice")), errSecItemNotFound);
    EXPECT_EQ(SecItemAdd(password("alice"), nullptr), errSecSuccess);
    Keychain::setAccessGroup("com.example.app");
    EXPECT_EQ(SecItemCopyMatching(password("alice"), nullptr), errSecSuccess);
}

TEST_F(KeychainTest, ReturnsAttributesAndAPersistentReference)
{
    SecItemResult added;
    // Asks the add itself to return a persistent reference.
    auto item = with(with(password("alice"), kSecValueData, bytes("x")), kSecReturnPersistentRef, true);
    ASSERT_EQ(SecItemAdd(item, &added), errSecSuccess);
    ASSERT_TRUE(added.persistentRef);
    EXPECT_FALSE(added.persistentRef->empty());

    SecItemResult found;
    ASSERT_EQ(SecItemCopyMatching(with(password("alice"), kSecReturnAttributes, true), &found), errSecSuccess);
    ASSERT_TRUE(found.attributes);
    EXPECT_EQ(std::get<std::string>(found.attributes->at(std::string(kSecAttrAccount))), "alice");
    EXPECT_EQ(std::get<std::string>(found.attributes->at(std::string(kSecClass))), kSecClassGenericPassword);
    // The returned attributes hold neither the stored value nor the return flags given to the add.
    EXPECT_FALSE(found.attributes->contains(kSecValueData));
    EXPECT_FALSE(found.attributes->contains(kSecReturnPersistentRef));
}

TEST_F(KeychainTest, DictionaryWithoutAKnownClassIsAParameterError)
{
    // One dictionary has no class and the other names a class the keychain does not handle; all
    // three calls refuse both with errSecParam.
    SecDictionary noClass { { std::string(kSecAttrAccount), std::string("alice") } };
    SecDictionary badClass = with(noClass, kSecClass, std::string("certificate"));
    for (const auto& dictionary : { noClass, badClass }) {
        EXPECT_EQ(SecItemAdd(dictionary, nullptr), errSecParam);
        EXPECT_EQ(SecItemCopyMatching(dictionary, nullptr), errSecParam);
        EXPECT_EQ(SecItemDelete(dictionary), errSecParam);
    }
}

TEST_F(KeychainTest, DatabaseIsCreatedWithOwnerOnlyMode)
{
    ASSERT_EQ(SecItemAdd(password("alice"), nullptr), errSecSuccess);
    struct stat info {};
    ASSERT_EQ(::stat((m_dir / "device" / "keychain.sqlite").c_str(), &info), 0);
    // Only the permission bits are compared: 0600 is read and write for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(KeychainTest, UnusableDatabaseGivesAFailureStatusAndRecoversWhenFixed)
{
    // This file lies outside the device folder and holds 4096 'x' bytes, which are not a SQLite
    // database.
    auto path = m_dir / "keychain.sqlite";
    {
        std::ofstream damaged(path, std::ios::binary);
        damaged << std::string(4096, 'x');
    }
    Keychain::setDatabasePath(path);
    EXPECT_EQ(SecItemAdd(password("alice"), nullptr), errSecNotAvailable);
    EXPECT_EQ(SecItemCopyMatching(password("alice"), nullptr), errSecNotAvailable);
    EXPECT_EQ(SecItemDelete(password("alice")), errSecNotAvailable);

    // A directory cannot be opened as a database either.
    Keychain::setDatabasePath(m_dir.path()); // a folder
    EXPECT_EQ(SecItemAdd(password("alice"), nullptr), errSecNotAvailable);

    // Once the file is gone, the same path works again, because a failure is not remembered
    // between calls.
    std::filesystem::remove(path);
    Keychain::setDatabasePath(path);
    EXPECT_EQ(SecItemAdd(password("alice"), nullptr), errSecSuccess);
}

TEST_F(KeychainTest, ADamagedItemIsLeftOutOfReadsAndLeftAloneByWrites)
{
    const auto path = m_dir / "device" / "keychain.sqlite";
    ASSERT_EQ(SecItemAdd(password("alice"), nullptr), errSecSuccess);
    // Opens its own connection, binds `blob` to ?1 if the statement has a parameter, and returns
    // the first column of the first row, or -1 when there are no rows.
    auto sql = [&](const char* statement, const std::vector<uint8_t>& blob = {}) {
        sqlite3* db = nullptr;
        sqlite3_stmt* step = nullptr;
        int64_t answer = -1;
        EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_prepare_v2(db, statement, -1, &step, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        if (sqlite3_bind_parameter_count(step))
            sqlite3_bind_blob(step, 1, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
        int result = sqlite3_step(step);
        if (result == SQLITE_ROW)
            answer = sqlite3_column_int64(step, 0);
        else
            EXPECT_EQ(result, SQLITE_DONE);
        sqlite3_finalize(step);
        sqlite3_close(db);
        return answer;
    };
    // Two kinds of damage: bytes that do not parse as CBOR, and CBOR whose access-control fields
    // have the wrong types (a number for protection and a string for flags).
    const std::pair<const char*, std::vector<uint8_t>> damaged[] = {
        { "attributes that are no CBOR", { 0xFF, 0x00 } },
        { "a guard whose fields have the wrong kinds",
          nlohmann::json::to_cbor(nlohmann::json { { "account", "carol" },
                                                   { "access-control", { { "protection", 5 }, { "flags", "x" } } } }) },
    };
    // Counts alice, plus each damaged row once it is inserted.
    int64_t rows = 1;
    for (const auto& [name, attributes] : damaged) {
        // The keychain holds the file while in use, so it is closed first to let the helper's
        // insert take the write lock.
        Keychain::close();
        sql("INSERT INTO items(access_group, class, attributes, value)"
            " VALUES('com.example.app', 'generic-password', ?1, x'')",
            attributes);
        ++rows;
        // Reads pass over the damaged row, and writes of its class leave it where it is.
        EXPECT_EQ(SecItemCopyMatching(password("alice"), nullptr), errSecSuccess) << name;
        EXPECT_EQ(Keychain::countMatching(password("alice")), 1u) << name;
        EXPECT_EQ(SecItemAdd(password("bob"), nullptr), errSecSuccess) << name;
        EXPECT_EQ(SecItemDelete(password("bob")), errSecSuccess) << name;
        EXPECT_EQ(SecItemDelete(password("alice", "no such service")), errSecItemNotFound) << name;
        Keychain::close();
        // Bob is added and then deleted, and the delete with no matching service removes nothing.
        // The count is therefore 2 after the first pass and 3 after the second.
        EXPECT_EQ(sql("SELECT COUNT(*) FROM items WHERE class = 'generic-password'"), rows) << name << ": alice and the damaged rows";
    }
}

// An item added with no access control (the guard could not be made) is stored and read back as such.
TEST_F(KeychainTest, AnItemWithNoAccessControlIsStoredAndReadBack)
{
    // A default-constructed SecAccessControlRef is an empty reference.
    auto item = with(with(password("alice"), kSecAttrAccessControl, SecAccessControlRef()), kSecValueData, bytes("v"));
    ASSERT_EQ(SecItemAdd(item, nullptr), errSecSuccess);
    Keychain::close();
    SecItemResult found;
    ASSERT_EQ(SecItemCopyMatching(with(password("alice"), kSecReturnAttributes, true), &found), errSecSuccess);
    ASSERT_TRUE(found.attributes);
    auto guard = found.attributes->find(kSecAttrAccessControl);
    ASSERT_NE(guard, found.attributes->end());
    // The attribute comes back present, holding the empty reference, rather than missing.
    EXPECT_EQ(std::get<SecAccessControlRef>(guard->second), nullptr);
    EXPECT_EQ(SecItemCopyMatching(item, nullptr), errSecSuccess) << "a query for no access control matches it";
    // Re-adding the same item is a duplicate, and only one item matches alice.
    EXPECT_EQ(SecItemAdd(item, nullptr), errSecDuplicateItem);
    EXPECT_EQ(Keychain::countMatching(password("alice")), 1u);
}

TEST_F(KeychainTest, AKeyChainLockedByAnotherProcessFailsTheMainThreadQuicklyAndSaysWhy)
{
    ASSERT_EQ(SecItemAdd(password("alice"), nullptr), errSecSuccess);
    Keychain::close(); // as after an idle release: the other process got in first
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((m_dir / "device" / "keychain.sqlite").c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock from outside and holds it until the ROLLBACK below.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    auto start = std::chrono::steady_clock::now();
    OSStatus status = SecItemAdd(password("bob"), nullptr);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_NE(status, errSecSuccess);
    // A main-thread call gives up after a short wait; one second is the upper bound allowed.
    EXPECT_LT(waited, std::chrono::milliseconds(1000)) << "the main thread waited for the lock";
    EXPECT_NE(Keychain::lastFailure().find("locked"), std::string::npos) << Keychain::lastFailure();

    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(SecItemAdd(password("bob"), nullptr), errSecSuccess);
    // A later success clears the failure text.
    EXPECT_EQ(Keychain::lastFailure(), "");
}

// A background call waiting for another process to let go of the file does not hold up the main
// thread: its calls meanwhile fail after their own short wait, and the background call still gets the
// file once it is free.
TEST_F(KeychainTest, ABackgroundCallWaitingForTheFileDoesNotHoldUpTheMainThread)
{
    ASSERT_EQ(SecItemAdd(password("alice"), nullptr), errSecSuccess);
    Keychain::close();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((m_dir / "device" / "keychain.sqlite").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    std::atomic<bool> backgroundDone { false };
    // Starts at a value other than errSecSuccess, so the check at the end passes only if the
    // background call really succeeded.
    std::atomic<OSStatus> backgroundStatus { 1 };
    std::thread background([&] {
        backgroundStatus = SecItemCopyMatching(password("alice"), nullptr);
        backgroundDone = true;
    });
    // Each of three main-thread calls must fail while the background call is still waiting;
    // `backgroundDone` staying false shows they did not queue behind it.
    for (int call = 0; call < 3; ++call) {
        EXPECT_NE(SecItemCopyMatching(password("alice"), nullptr), errSecSuccess);
        EXPECT_FALSE(backgroundDone) << "main-thread call " << call << " waited for the background call";
    }
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // After the rollback frees the file, the background call gets it and can finish.
    background.join();
    EXPECT_EQ(backgroundStatus.load(), errSecSuccess);
}

// Letting go of an idle key chain closes the connection, which copies the log into the file and syncs
// it: that happens off the main loop, never in one of its turns.
TEST_F(KeychainTest, TheIdleReleaseClosesTheFileOffTheMainLoop)
{
    // Static, because the trace callback is a captureless lambda that becomes a plain function
    // pointer and can reach only statics.
    static std::atomic<int> closes { 0 };
    static std::atomic<int> closesOnMain { 0 };
    closes = 0;
    closesOnMain = 0;
    using Entry = int (*)(sqlite3*, char**, const sqlite3_api_routines*);
    // Every connection opened from now on reports its close.
    static const Entry watchCloses = [](sqlite3* db, char**, const sqlite3_api_routines*) {
        sqlite3_trace_v2(db, SQLITE_TRACE_CLOSE, [](unsigned, void*, void*, void*) {
            // The bool adds 0 or 1, counting only closes made on the main thread.
            closesOnMain += platform::MainQueue::isMainThread();
            ++closes;
            return 0;
        }, nullptr);
        return SQLITE_OK;
    };
    // Registered before the add, so the connection that the add opens gets the close trace. The
    // cast is needed because sqlite3_auto_extension takes a void(*)().
    ASSERT_EQ(sqlite3_auto_extension(reinterpret_cast<void (*)()>(watchCloses)), SQLITE_OK);
    ASSERT_EQ(SecItemAdd(password("alice"), nullptr), errSecSuccess);
    // Runs the main loop until the idle release has closed the connection.
    EXPECT_TRUE(hybridtest::pumpUntil([] { return closes.load() > 0; })) << "the key chain was never let go";
    // Cancelled so that connections opened later, including the test helpers' own, are not traced.
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(watchCloses));
    EXPECT_EQ(closesOnMain.load(), 0);
}

TEST_F(KeychainTest, TheKeyChainIsHeldWhileInUseAndLetGoOnceIdle)
{
    const auto path = m_dir / "device" / "keychain.sqlite";
    // Another process's attempt to write, with a connection of its own that it closes again.
    auto otherWrites = [&](const char* statement) {
        sqlite3* other = nullptr;
        EXPECT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
        const bool wrote = sqlite3_exec(other, statement, nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(other);
        return wrote;
    };
    ASSERT_EQ(SecItemAdd(password("alice"), nullptr), errSecSuccess);
    // BEGIN IMMEDIATE fails while the keychain holds the file after the add.
    EXPECT_FALSE(otherWrites("BEGIN IMMEDIATE; ROLLBACK")) << "another process shares the file while the key chain is in use";

    const auto lastUse = std::chrono::steady_clock::now();
    EXPECT_TRUE(hybridtest::pumpUntil([&] { return otherWrites("BEGIN IMMEDIATE; ROLLBACK"); })) << "the key chain was never let go";
    // The release came no sooner than idleRelease after the last use, with 50 ms of slack for the
    // time between the add and `lastUse`.
    EXPECT_GE(std::chrono::steady_clock::now() - lastUse, Keychain::idleRelease - std::chrono::milliseconds(50));

    // The other process's change is seen, and the next call takes the file again.
    ASSERT_TRUE(otherWrites("DELETE FROM items"));
    EXPECT_EQ(SecItemCopyMatching(password("alice"), nullptr), errSecItemNotFound);
    EXPECT_FALSE(otherWrites("BEGIN IMMEDIATE; ROLLBACK"));
}

TEST_F(KeychainTest, KeyItemGivesAKeyReferenceAndBadKeyBytesADecodeError)
{
    // Type, tag and key class, together with the class, identify a key item.
    SecDictionary key {
        { std::string(kSecClass), std::string(kSecClassKey) },
        { std::string(kSecAttrKeyType), std::string(kSecAttrKeyTypeRSA) },
        { std::string(kSecAttrApplicationTag), bytes("tag") },
        { std::string(kSecAttrKeyClass), std::string(kSecAttrKeyClassPrivate) },
    };
    // Bytes that are no key are stored as they are; only making a reference from them fails.
    ASSERT_EQ(SecItemAdd(with(key, kSecValueData, bytes("")), nullptr), errSecSuccess);
    SecItemResult result;
    EXPECT_EQ(SecItemCopyMatching(with(key, kSecReturnRef, true), &result), errSecDecode);
    EXPECT_FALSE(result.key);
    // The key class is part of the item's identity: a public key under the same tag is another item.
    auto publicKey = with(key, kSecAttrKeyClass, std::string(kSecAttrKeyClassPublic));
    EXPECT_EQ(SecItemAdd(publicKey, nullptr), errSecSuccess);
    // The private key is already stored, so adding it again without data is a duplicate: the data
    // takes no part in identity.
    EXPECT_EQ(SecItemAdd(key, nullptr), errSecDuplicateItem);
}

TEST_F(KeychainTest, ItemGuardedByUserPresenceAsksTheHandlerWithThePrompt)
{
    std::string error;
    // A guard that requires user presence; on failure `error` says why.
    auto guard = SecAccessControlCreateWithFlags(kSecAttrAccessibleWhenUnlockedThisDeviceOnly,
                                                 kSecAccessControlUserPresence, &error);
    ASSERT_TRUE(guard) << error;
    auto item = with(with(password("TouchIDKey"), kSecAttrAccessControl, guard), kSecValueData, bytes("placeholder"));
    // Adding with no authentication UI succeeds, so the add does not ask the handler.
    ASSERT_EQ(SecItemAdd(with(item, kSecUseNoAuthenticationUI, true), nullptr), errSecSuccess);

    auto query = with(with(password("TouchIDKey"), kSecUseOperationPrompt, std::string("Unlock")), kSecReturnData, true);
    // Without a handler, reading a guarded item cannot ask, and gives errSecInteractionNotAllowed.
    EXPECT_EQ(SecItemCopyMatching(query, nullptr), errSecInteractionNotAllowed) << "no handler installed";

    std::vector<std::string> prompts;
    OSStatus answer = errSecUserCanceled;
    // The handler gets the item's guard and the prompt, and the read returns whatever status the
    // handler returns.
    Keychain::setUserPresenceHandler([&](const SecAccessControl& control, const std::string& prompt) {
        EXPECT_EQ(control.flags(), kSecAccessControlUserPresence);
        prompts.push_back(prompt);
        return answer;
    });
    SecItemResult result;
    EXPECT_EQ(SecItemCopyMatching(query, &result), errSecUserCanceled);
    EXPECT_FALSE(result.data);
    answer = errSecSuccess;
    ASSERT_EQ(SecItemCopyMatching(query, &result), errSecSuccess);
    EXPECT_EQ(*result.data, bytes("placeholder"));
    // With no authentication UI, the read fails without calling the handler, so only two prompts
    // are recorded.
    EXPECT_EQ(SecItemCopyMatching(with(query, kSecUseNoAuthenticationUI, true), nullptr), errSecInteractionNotAllowed);
    EXPECT_EQ(prompts, (std::vector<std::string> { "Unlock", "Unlock" }));

    // An unguarded item never asks.
    ASSERT_EQ(SecItemAdd(password("plain"), nullptr), errSecSuccess);
    EXPECT_EQ(SecItemCopyMatching(password("plain"), nullptr), errSecSuccess);
    EXPECT_EQ(prompts.size(), 2u);
}

TEST(SecAccessControl, RefusesUnknownProtectionOrFlags)
{
    std::string error;
    EXPECT_FALSE(SecAccessControlCreateWithFlags("sometimes", kSecAccessControlUserPresence, &error));
    // The error names the unknown protection value.
    EXPECT_NE(error.find("sometimes"), std::string::npos);
    // A flag bit outside the set the call knows is refused.
    EXPECT_FALSE(SecAccessControlCreateWithFlags(kSecAttrAccessibleWhenUnlocked, 1u << 20, &error));
    EXPECT_FALSE(error.empty());
    // Zero flags are accepted and clear any earlier error, and the result does not require user
    // presence.
    auto made = SecAccessControlCreateWithFlags(kSecAttrAccessibleWhenUnlocked, 0, &error);
    ASSERT_TRUE(made);
    EXPECT_TRUE(error.empty());
    EXPECT_FALSE(made->requiresUserPresence());
}

TEST_F(KeychainTest, ConcurrentAddsFromManyThreadsAllLand)
{
    std::vector<std::thread> threads;
    std::atomic<int> failures { 0 };
    for (int t = 0; t < 4; ++t) {
        // Four threads add 25 distinct accounts each, 100 adds in all, and every one must succeed.
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 25; ++i) {
                if (SecItemAdd(password("t" + std::to_string(t) + "-" + std::to_string(i)), nullptr) != errSecSuccess)
                    ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    // Each thread's last item (index 24) must be readable afterwards.
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(SecItemCopyMatching(password("t" + std::to_string(t) + "-24"), nullptr), errSecSuccess);
}
