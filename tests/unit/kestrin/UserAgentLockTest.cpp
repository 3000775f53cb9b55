/*
 * Checks UserAgentLock, which grants one holder at a time through callbacks that receive a token.
 * A free lock calls the callback at once, while later requests queue and are served first in,
 * first out as each holder releases. releaseAgentLock resets the caller's token variable to 0.
 * Only the current holder's token releases the lock or applies an agent through onApply.
 */
#include "kestrin/UserAgentLock.h"

#include <gtest/gtest.h>
#include <set>

using kestrin::UserAgentLock;

TEST(UserAgentLock, HandsTheLockFirstInFirstOutWithFreshNonZeroTokens)
{
    UserAgentLock lock;
    std::vector<std::string> order;
    UserAgentLock::Token a = 0, b = 0, c = 0;

    lock.acquireAgentLock([&](UserAgentLock::Token token) { a = token; order.push_back("a"); });
    ASSERT_NE(a, 0) << "a free lock is handed over at once";
    lock.acquireAgentLock([&](UserAgentLock::Token token) { b = token; order.push_back("b"); });
    lock.acquireAgentLock([&](UserAgentLock::Token token) { c = token; order.push_back("c"); });
    EXPECT_EQ(order, std::vector<std::string> { "a" });
    // While a holds the lock, b and c stay queued and their callbacks have not run.
    EXPECT_EQ(lock.waitingCount(), 2u);

    lock.releaseAgentLock(a);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(order, (std::vector<std::string> { "a", "b" }));
    lock.releaseAgentLock(b);
    lock.releaseAgentLock(c);
    EXPECT_EQ(order, (std::vector<std::string> { "a", "b", "c" }));
    EXPECT_FALSE(lock.isHeld());

    UserAgentLock::Token d = 0;
    lock.acquireAgentLock([&](UserAgentLock::Token token) { d = token; });
    EXPECT_NE(d, 0);
    // The set {0, 0, 0, d} has size 2 only when d is not 0.
    EXPECT_EQ((std::set<UserAgentLock::Token> { a, b, c, d }).size(), 2u) << "a, b and c were reset to 0 on release";
    EXPECT_EQ(lock.holder(), d);
}

TEST(UserAgentLock, ReleasingZeroOrAStaleTokenChangesNothing)
{
    UserAgentLock lock;
    UserAgentLock::Token first = 0, second = 0;
    lock.acquireAgentLock([&](UserAgentLock::Token token) { first = token; });
    UserAgentLock::Token stale = first;
    lock.releaseAgentLock(first);
    lock.acquireAgentLock([&](UserAgentLock::Token token) { second = token; });
    EXPECT_NE(second, stale);

    UserAgentLock::Token zero = 0;
    lock.releaseAgentLock(zero);
    // The stale token equals the first grant, which differs from second, so the current holder
    // keeps the lock. The caller's variable is still zeroed.
    lock.releaseAgentLock(stale);
    EXPECT_EQ(stale, 0);
    EXPECT_EQ(lock.holder(), second) << "a stale token must not free the current holder's lock";
}

TEST(UserAgentLock, OnlyTheHolderAppliesAnAgent)
{
    UserAgentLock lock;
    std::vector<std::string> applied;
    lock.onApply = [&](const std::string& agent) { applied.push_back(agent); };
    UserAgentLock::Token token = 0;
    lock.acquireAgentLock([&](UserAgentLock::Token given) { token = given; });

    lock.applyAgent("browser", token);
    // Any token other than the holder's, including token + 1 and 0, is ignored, so onApply sees
    // only "browser".
    lock.applyAgent("intruder", token + 1);
    lock.applyAgent("nobody", 0);
    EXPECT_EQ(applied, std::vector<std::string> { "browser" });
    EXPECT_EQ(lock.appliedAgent(), "browser");

    lock.releaseAgentLock(token);
    // With no holder, even a non-zero token applies nothing.
    lock.applyAgent("after release", 1);
    EXPECT_EQ(applied.size(), 1u);
}
