/*
 * Tests of reading a plug-in command's arguments, of the makers of call results, and of the status
 * numbers. argumentAt gives the argument only when its index is in range, its value is not null
 * and it is of the requested kind; otherwise it gives the fallback. A number keeps its integer or
 * float type, a result's message may be absent, and each status has a fixed number that the page
 * receives in result scripts.
 */
#include "kestrin/CallResult.h"
#include "kestrin/PluginCommand.h"

#include <gtest/gtest.h>

using kestrin::ArgKind;
using kestrin::CallResult;
using kestrin::PluginCommand;
using kestrin::ResultStatus;
using nlohmann::json;

TEST(PluginCommand, ArgumentAtGivesTheValueOnlyWhenPresentNotNullAndOfTheExpectedKind)
{
    // Positions 0 to 7 hold text, integer, float, boolean, list, object, null and bytes, one of
    // each kind.
    PluginCommand command("Svc1", "Cls", "act",
        json::array({ "text", 3, 2.5, true, json::array({ 1 }), json { { "k", 1 } }, nullptr, json::binary({ 1, 2 }) }));
    const json fallback = "fallback";
    struct Case {
        size_t index;
        ArgKind kind;
        json expected;
    };
    // Any accepts every kind except null. Bytes pass only as Data, never as String, and indexes 8
    // and 100, past the end, give the fallback.
    const Case cases[] = {
        { 0, ArgKind::Any, "text" },
        { 0, ArgKind::String, "text" },
        { 0, ArgKind::Number, fallback },
        { 1, ArgKind::Number, 3 },
        { 2, ArgKind::Number, 2.5 },
        { 1, ArgKind::Bool, fallback },
        { 3, ArgKind::Bool, true },
        { 3, ArgKind::String, fallback },
        { 4, ArgKind::Array, json::array({ 1 }) },
        { 4, ArgKind::Object, fallback },
        { 5, ArgKind::Object, json { { "k", 1 } } },
        { 6, ArgKind::Any, fallback },   // null
        { 6, ArgKind::String, fallback },
        { 7, ArgKind::Data, json::binary({ 1, 2 }) },
        { 7, ArgKind::String, fallback },
        { 8, ArgKind::Any, fallback },   // past the end
        { 100, ArgKind::Number, fallback },
    };
    for (const auto& c : cases)
        EXPECT_EQ(command.argumentAt(c.index, fallback, c.kind), c.expected) << "index " << c.index << " kind " << static_cast<int>(c.kind);
    // The integer 3 stays an integer and 2.5 stays a float, whatever the fallback's type.
    EXPECT_TRUE(command.argumentAt(1, json(7), ArgKind::Number).is_number_integer());
    EXPECT_TRUE(command.argumentAt(2, json(7), ArgKind::Number).is_number_float());
}

TEST(PluginCommand, ArgListIsAlwaysAnArray)
{
    // A null or scalar argument value is read as an empty list, not as a one-element list.
    EXPECT_TRUE(PluginCommand("a1", "C", "x", nullptr).argList().is_array());
    EXPECT_TRUE(PluginCommand("a1", "C", "x", "scalar").argList().empty());
}

// Every maker leaves hold off until setHoldCallback. An empty optional text or a null map gives no
// message at all, and messageOrNull turns an absent message into JSON null.
TEST(CallResult, MakersSetStatusMessageAndLeaveHoldOff)
{
    auto text = CallResult::textResult(ResultStatus::Ok, std::string("hi"));
    EXPECT_EQ(text.status(), ResultStatus::Ok);
    EXPECT_EQ(text.message(), json("hi"));
    EXPECT_FALSE(text.holdCallback());

    EXPECT_FALSE(CallResult::statusResult(ResultStatus::Error).message().has_value());
    EXPECT_FALSE(CallResult::textResult(ResultStatus::Ok, std::optional<std::string>()).message().has_value());
    EXPECT_FALSE(CallResult::mapResult(ResultStatus::Ok, nullptr).message().has_value());
    EXPECT_EQ(CallResult::mapResult(ResultStatus::Ok, json { { "a", 1 } }).message(), (json { { "a", 1 } }));
    EXPECT_EQ(CallResult::listResult(ResultStatus::Ok, json::array({ 1, 2 })).message(), json::array({ 1, 2 }));
    EXPECT_EQ(CallResult::boolResult(ResultStatus::Ok, false).message(), json(false));
    // numberResult keeps 2 as an integer and 2.0 as a float.
    EXPECT_TRUE(CallResult::numberResult(ResultStatus::Ok, 2).message()->is_number_integer());
    EXPECT_TRUE(CallResult::numberResult(ResultStatus::Ok, 2.0).message()->is_number_float());
    EXPECT_TRUE(CallResult::dataResult(ResultStatus::Ok, { 0, 255 }).message()->is_binary());
    EXPECT_EQ(CallResult::statusResult(ResultStatus::Ok).messageOrNull(), json(nullptr));

    auto held = CallResult::statusResult(ResultStatus::Ok);
    held.setHoldCallback(true);
    EXPECT_TRUE(held.holdCallback());
}

// These are the numbers written into result scripts, such as 1 for Ok and 9 for Error, so changing
// one changes what the page sees.
TEST(ResultStatus, NumbersAreThoseThePageReceives)
{
    EXPECT_EQ(static_cast<int>(ResultStatus::NoResult), 0);
    EXPECT_EQ(static_cast<int>(ResultStatus::Ok), 1);
    EXPECT_EQ(static_cast<int>(ResultStatus::ClassNotFound), 2);
    EXPECT_EQ(static_cast<int>(ResultStatus::InvalidAction), 7);
    EXPECT_EQ(static_cast<int>(ResultStatus::JsonError), 8);
    EXPECT_EQ(static_cast<int>(ResultStatus::Error), 9);
}
