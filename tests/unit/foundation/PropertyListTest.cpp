/*
 * Tests reading and writing property lists. XML and binary fixtures must give the same JSON
 * values, and written XML must read back unchanged. Null is dropped from dictionaries and refused
 * elsewhere, and malformed input is an error. Nesting, cycles or sharing deep enough to blow up
 * recursion are refused. binaryChain builds binary lists by hand, so depth, fan-out and cycles can
 * be set exactly.
 */
#include "platform/foundation/PropertyList.h"

#include "platform/foundation/FileManager.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <optional>

namespace fs = std::filesystem;
using nlohmann::json;
using platform::PropertyList;

namespace {

// HYBRID_SOURCE_DIR is a macro defined outside this file, so the fixtures are found whatever the
// working directory.
const fs::path fixtures = fs::path(HYBRID_SOURCE_DIR) / "tests/unit/foundation/fixtures";

// Writes the low `size` bytes of value, most significant first. For 0x0102 with size 4 it appends
// 00 00 01 02.
void appendBigEndian(std::string& out, uint64_t value, size_t size)
{
    for (size_t i = size; i-- > 0;)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A binary list of `count` arrays: array i refers `width` times to array i + 1 (the last one to
// `lastRefersTo`, or to nothing when that is absent).
std::string binaryChain(uint32_t count, uint8_t width, std::optional<uint32_t> lastRefersTo = std::nullopt)
{
    // Layout: header, one array object per index, the offset table, then the 32-byte trailer.
    std::string out = "bplist00";
    std::vector<uint64_t> offsets;
    for (uint32_t i = 0; i < count; ++i) {
        offsets.push_back(out.size());
        bool last = i + 1 == count;
        uint8_t refs = last ? (lastRefersTo ? 1 : 0) : width;
        // 0xA0 marks an array and its low four bits hold the element count, so width must stay
        // below 15 to fit without an extended length.
        out.push_back(static_cast<char>(0xA0 | refs));
        // Each reference is a four-byte object index: the next array, or lastRefersTo for the
        // final one.
        for (uint8_t r = 0; r < refs; ++r)
            appendBigEndian(out, last ? *lastRefersTo : i + 1, 4);
    }
    uint64_t table = out.size();
    for (auto offset : offsets)
        appendBigEndian(out, offset, 4);
    // The trailer holds six unused bytes and the two size fields, then three eight-byte fields:
    // the object count, the top object (index 0, the first array) and the offset table's position.
    out.append(6, '\0');
    out.push_back(4); // offset size
    out.push_back(4); // reference size
    appendBigEndian(out, count, 8);
    appendBigEndian(out, 0, 8);
    appendBigEndian(out, table, 8);
    return out;
}

}

TEST(PropertyList, ReadsTheSameValuesFromXmlAndBinaryFiles)
{
    // One fixture sits inside a bundle folder. Both must yield identical values, including binary
    // data, dates as ISO text and characters outside the BMP.
    for (auto& file : { fixtures / "info-xml.plist", fixtures / "Sample.bundle/Info.plist" }) {
        SCOPED_TRACE(file.string());
        auto info = PropertyList::readFile(file);
        ASSERT_TRUE(info) << info.error();
        EXPECT_EQ((*info)["CFBundleIdentifier"], "com.example.sample");
        EXPECT_EQ((*info)["CFBundleVersion"], "1.2.3");
        EXPECT_EQ((*info)["UISupportedInterfaceOrientations"],
            json({ "UIInterfaceOrientationPortrait", "UIInterfaceOrientationLandscapeLeft" }));
        EXPECT_EQ((*info)["BuildNumber"], 42);
        EXPECT_EQ((*info)["NegativeOffset"], -7);
        EXPECT_DOUBLE_EQ((*info)["Scale"].get<double>(), 2.5);
        EXPECT_EQ((*info)["RequiresFullScreen"], true);
        ASSERT_TRUE((*info)["Icon"].is_binary());
        EXPECT_EQ((*info)["Icon"].get_binary(), std::vector<uint8_t>({ 0x89, 'P', 'N', 'G', 0x00, 0xff }));
        EXPECT_EQ((*info)["Released"], "2020-05-17T08:30:00Z");
        EXPECT_EQ((*info)["Nested"], json({ { "Empty", json::object() }, { "List", json::array() } }));
        EXPECT_EQ((*info)["Unicode"], "caf\u00e9 \U0001F600");
    }
}

TEST(PropertyList, WritesXmlThatReadsBackUnchanged)
{
    // Covers XML escaping, a negative value beyond 32 bits, binary data and empty containers.
    json value = {
        { "text", "a < b & \"c\"" },
        { "negative", -12345678901LL },
        { "real", 0.25 },
        { "flag", false },
        { "data", json::binary({ 0, 255, 10 }) },
        { "list", { 1, "two", json::object() } },
        { "empty", json::array() },
    };
    auto xml = PropertyList::toXml(value);
    ASSERT_TRUE(xml) << xml.error();
    EXPECT_NE(xml->find("<?xml"), std::string::npos);
    auto back = PropertyList::parse(*xml);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, value);

    hybridtest::TempDir dir;
    ASSERT_TRUE(PropertyList::writeFile(dir / "out.plist", value));
    EXPECT_EQ(*PropertyList::readFile(dir / "out.plist"), value);
}

TEST(PropertyList, NullIsDroppedFromDictionariesAndRefusedElsewhere)
{
    // The null entry is left out, so reading back gives only keep.
    auto dropped = PropertyList::toXml({ { "keep", 1 }, { "gone", nullptr } });
    ASSERT_TRUE(dropped);
    EXPECT_EQ(*PropertyList::parse(*dropped), json({ { "keep", 1 } }));

    EXPECT_FALSE(PropertyList::toXml(nullptr));
    // A null inside an array fails, and the error gives its location in JSON Pointer form,
    // /list/1.
    auto inList = PropertyList::toXml({ { "list", { 1, nullptr } } });
    ASSERT_FALSE(inList);
    EXPECT_NE(inList.error().find("/list/1"), std::string::npos) << inList.error();
}

TEST(PropertyList, MalformedInputIsAnErrorNotAValue)
{
    // The binary case has the right header but only ten bytes, too short for a 32-byte trailer.
    const std::string cases[] = {
        "",
        "not a plist at all",
        "<?xml version=\"1.0\"?><plist><dict><key>a</key>",
        std::string("bplist00\x01\x02", 10),
    };
    for (auto& bytes : cases)
        EXPECT_FALSE(PropertyList::parse(bytes)) << bytes;

    auto missing = PropertyList::readFile("/nonexistent/Info.plist");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("/nonexistent/Info.plist"), std::string::npos);
}

TEST(PropertyList, ListsNestedTooDeepAreRefusedBeforeTheLibraryRecursesIntoThem)
{
    // Builds an XML list with `levels` nested arrays under key k, followed by an empty array and a
    // comment that holds array tags.
    auto xml = [](int levels) {
        std::string text = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key>";
        for (int i = 0; i < levels; ++i)
            text += "<array>";
        for (int i = 0; i < levels; ++i)
            text += "</array>";
        return text + "<key>e</key><array/><!-- <array><array> --></dict></plist>";
    };
    auto shallow = PropertyList::parse(xml(100));
    ASSERT_TRUE(shallow) << shallow.error();
    EXPECT_TRUE((*shallow)["k"].is_array());
    // One hundred levels are within the bound in both forms.
    auto shallowBinary = PropertyList::parse(binaryChain(100, 1));
    ASSERT_TRUE(shallowBinary) << shallowBinary.error();
    EXPECT_TRUE(shallowBinary->is_array());

    // Each case must fail with an error mentioning nesting. The four are deep XML, a deep binary
    // chain, a cycle where the last array refers back to the first, and 40 arrays each referring
    // twice to the next. Copied out, that last one holds 1 + 2 + ... + 2^39 = 2^40 - 1 arrays.
    const std::pair<const char*, std::string> refused[] = {
        { "XML 200,000 levels deep", xml(200000) },
        { "binary 200,000 levels deep", binaryChain(200000, 1) },
        { "binary array holding itself", binaryChain(3, 1, 0) },
        { "binary with 2^40 values once shared arrays are copied", binaryChain(40, 2) },
    };
    for (const auto& [label, bytes] : refused) {
        auto parsed = PropertyList::parse(bytes);
        ASSERT_FALSE(parsed) << label;
        EXPECT_NE(parsed.error().find("nested"), std::string::npos) << label << ": " << parsed.error();
    }
}

// The property-list library aborts the process when it reads a dictionary key holding a NUL (written
// as ASCII or as UTF-16); such a list is refused with an error instead.
TEST(PropertyList, BinaryKeyWithNulIsRefusedNotFatal)
{
    const std::string cases[] = {
        std::string("bplist00\xd1\x01\x02\x53\x61\x00\x62\x10\x01\x08\x0b\x0f\x00\x00\x00\x00\x00\x00\x01\x01"
                    "\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x11", 52),
        std::string("bplist00\xd1\x01\x02\x62\x00\xe9\x00\x00\x10\x01\x08\x0b\x10\x00\x00\x00\x00\x00\x00\x01\x01"
                    "\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x12", 53),
    };
    for (auto& bytes : cases) {
        // Reaching the assertions at all shows the process survived parsing each list.
        auto parsed = PropertyList::parse(bytes);
        ASSERT_FALSE(parsed);
        EXPECT_NE(parsed.error().find("NUL"), std::string::npos) << parsed.error();
    }
    // The same list with an ordinary key still reads.
    std::string fine = cases[0];
    fine[13] = 'x';
    auto parsed = PropertyList::parse(fine);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed.value(), nlohmann::json({ { "axb", 1 } }));
}
