/*
 * Tests of the scripts the bridge runs in the page to deliver call results and events, and of how
 * bytes travel in JSON. A callback id is checked against a narrow form before it is put in a
 * script, and an id that fails gets no script. A result or event script is a call into
 * window.kestrin, guarded by a check that it exists. Bytes go out as a one-member object holding
 * base64 text, and decodeBytes turns such objects back into binary.
 */
#include "kestrin/BridgeScript.h"

#include <gtest/gtest.h>

using kestrin::BridgeScript;
using kestrin::CallResult;
using kestrin::ResultStatus;
using nlohmann::json;

// Letters, digits, ".", "_" and "-", up to 100 characters, pass. An empty id, 101 characters,
// quotes, blanks, backslashes, line breaks, angle brackets, non-ASCII bytes and an embedded NUL
// are refused.
TEST(BridgeScript, CallbackIdentifiersOutsideTheSafeFormAreRefused)
{
    struct Case {
        std::string id;
        bool valid;
    };
    // The NUL case is built with an explicit length of 6, because a C string would end at the NUL.
    const Case cases[] = {
        { "InAppBrowser17", true },
        { "a.b_c-d9", true },
        { std::string(100, 'x'), true },
        { std::string(101, 'x'), false },
        { "", false },
        { "Svc1\");alert(1);(\"", false },
        { "Svc1'", false },
        { "Svc 1", false },
        { "Svc1\\", false },
        { "Svc1\n", false },
        { "Svc1</script>", false },
        { "Sv\xc3\xa9", false },
        { std::string("Svc\0 1", 6), false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BridgeScript::isValidCallbackId(c.id), c.valid) << c.id;
        EXPECT_EQ(BridgeScript::resultScript(CallResult::statusResult(ResultStatus::Ok), c.id).has_value(), c.valid) << c.id;
    }
}

// The arguments are the id, the status number (9 for Error), the message as a JSON string with its
// quotes escaped, the hold flag and false. U+2028 is written as it is, not escaped.
TEST(BridgeScript, ResultScriptCarriesIdStatusMessageAndKeepFlag)
{
    auto result = CallResult::textResult(ResultStatus::Error, std::string("say \"hi\"\u2028"));
    result.setHoldCallback(true);
    auto script = BridgeScript::resultScript(result, "Echo3");
    ASSERT_TRUE(script);
    EXPECT_EQ(*script, "window.kestrin&&kestrin.__result(\"Echo3\",9,\"say \\\"hi\\\"\u2028\",true,false);void 0;");

    auto plain = BridgeScript::resultScript(CallResult::statusResult(ResultStatus::Ok), "Echo4");
    EXPECT_EQ(*plain, "window.kestrin&&kestrin.__result(\"Echo4\",1,null,false,false);void 0;");

    // The order stamp comes last, in the evaluated script and in a batch reply's entry alike.
    EXPECT_EQ(*BridgeScript::resultScript(result, "Echo3", 42), "window.kestrin&&kestrin.__result(\"Echo3\",9,\"say \\\"hi\\\"\u2028\",true,false,42);void 0;");
    // A batch entry holds the same fields as a bare array, and like the script it is refused for
    // an invalid id.
    EXPECT_EQ(*BridgeScript::resultEntry(CallResult::statusResult(ResultStatus::Ok), "Echo4", 43), "[\"Echo4\",1,null,false,false,43]");
    EXPECT_FALSE(BridgeScript::resultEntry(CallResult::statusResult(ResultStatus::Ok), "a b", 44));
}

// hasBytes turns true when any binary value is found, including the empty one in the list, and
// parsing the literal and then decoding gives back the original value exactly.
TEST(BridgeScript, BytesTravelAsTaggedBase64AndComeBackAsBinary)
{
    json value = { { "data", json::binary({ 0, 1, 254, 255 }) }, { "list", json::array({ json::binary({}), 2 }) } };
    bool hasBytes = false;
    std::string literal = BridgeScript::toScriptLiteral(value, hasBytes);
    EXPECT_TRUE(hasBytes);
    EXPECT_NE(literal.find("AAH+/w=="), std::string::npos);

    json parsed = json::parse(literal);
    BridgeScript::decodeBytes(parsed);
    EXPECT_EQ(parsed, value);

    // The flag starts true and comes back false, so the call writes it every time.
    bool none = true;
    EXPECT_EQ(BridgeScript::toScriptLiteral(json { { "n", 1.5 } }, none), "{\"n\":1.5}");
    EXPECT_FALSE(none);
}

// An object is decoded only when it has exactly one member, under the NUL-prefixed key, with text
// as its value; the three near misses are left unchanged.
TEST(BridgeScript, ObjectsThatOnlyResembleBytesStayAsTheyAre)
{
    json lookalikes = json::array({
        json { { BridgeScript::bytesKey(), 5 } },                      // not text
        json { { BridgeScript::bytesKey(), "AA==" }, { "other", 1 } }, // more than one member
        json { { "kestrin:bytes", "AA==" } },                          // without the NUL
    });
    json copy = lookalikes;
    BridgeScript::decodeBytes(copy);
    EXPECT_EQ(copy, lookalikes);
}

// A quote inside the event name is escaped, and the detail is written as JSON. An optional stamp,
// 7 here, comes after the false.
TEST(BridgeScript, EventScriptQuotesTheNameAndDetail)
{
    std::string script = BridgeScript::eventScript("norvik.openNotification\"x", json { { "a", "b" } });
    EXPECT_EQ(script, "window.kestrin&&kestrin.__event(\"norvik.openNotification\\\"x\",{\"a\":\"b\"},false);void 0;");
    EXPECT_EQ(BridgeScript::eventScript("e", json::array(), 7), "window.kestrin&&kestrin.__event(\"e\",[],false,7);void 0;");
}
