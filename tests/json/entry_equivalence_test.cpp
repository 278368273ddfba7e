// A text given as UTF-8 (JSON_ParseA) and the same text given as UTF-16
// (W_JSON_ParseString) must give the same document, the same error line
// (positions in UTF-16 units, the offending character), the same node IDs
// and leave the same free list: the UTF-8 entry converts the text itself and
// skips the search for NUL and U+00A0 when the conversion saw none.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "json/detail/store_data.h"
#include "platform/clock.h"
#include "json_test_util.h"

namespace mardotel::json {
namespace {

using testing::LineWithoutStamp;
using testing::W;

struct Outcome {
    JsonDocHandle handle = 0;
    std::int32_t code = 0;
    std::string line;
    std::u16string text;
    JsonNodeId root = 0;
    std::int32_t nodeCount = 0;
    std::vector<JsonNodeId> freeIds;
};

// Parses after the same churn (so reused IDs are handed out), then frees.
Outcome Parse(const std::string& bytes, bool asBytes) {
    W_JSON_ResetStore();
    W_JSON_FreeHandle(JSON_ParseA(R"({"q":[1,2,{"r":3}],"b":"x","a":{"z":null}})"));
    Outcome o;
    o.handle = asBytes ? JSON_ParseA(bytes) : W_JSON_ParseString(Utf8ToWide(bytes));
    o.code = W_JSON_GetLastErrorCode();
    o.line = o.code != 0 ? LineWithoutStamp() : "";
    if (o.handle != 0) {
        o.root = W_JSON_Node_GetRootNode(o.handle);
        o.text = W_JSON_ToString(o.handle, 1, 2);
    }
    o.nodeCount = detail::Store().nodeCount;
    if (o.handle != 0) W_JSON_FreeHandle(o.handle);
    o.freeIds = detail::Store().freeNodeIds;
    return o;
}

void ExpectSameReading(const std::string& bytes) {
    const Outcome b = Parse(bytes, true);
    const Outcome u = Parse(bytes, false);
    EXPECT_EQ(b.code, u.code);
    EXPECT_EQ(b.line, u.line);
    EXPECT_EQ(b.text, u.text);
    EXPECT_EQ(b.root, u.root);
    EXPECT_EQ(b.nodeCount, u.nodeCount);
    EXPECT_EQ(b.freeIds, u.freeIds);
}

TEST(EntryEquivalenceTest, BytesAndUnitsReadAlike) {
    const std::string cases[] = {
        // Accepted documents: nesting, escapes in keys and values, trimmed
        // and repeated keys (small and indexed objects), non-ASCII text,
        // invalid UTF-8 inside strings, literals written in any case.
        R"({"b":[1,{"x":"y","x":"z"}],"a":{"k":[true,FALSE,nULL]},"b":-0.5e+7})",
        R"({" spaced ":1,"esc\"aped\\":"t\tab\u00e9\ud83d\ude00","\u0041":"\/"})",
        "{\"caf\xC3\xA9\":\"\xE6\x97\xA5\xE6\x9C\xAC\xF0\x9F\x98\x80\",\"\xEF\xBC\x81\":[\"\xE2\x82\"]}",
        "[\"bad \xFF\xC0\xAF bytes \xED\xA0\x80 and \xF4\x90\x80\x80 end\"]",
        "\xEF\xBB\xBF  {\"bom\":true}   ",
        "\xEF\xBF\xBE[1]",
        // Texts long enough to take blocks of their own, ASCII runs ending
        // inside and at the edge of a sixteen-byte step before other text.
        "[\"" + std::string(20000, 'a') + "\xC3\xA9\",\"" + std::string(9000, 'b') + "\"]",
        "[\"0123456789abcdef\xE6\x97\xA5\",\"0123456789abcde\xE6\x97\xA5\",\"0123456789abcdefg\xFF\"]",
        "{\"  k\xC3\xA9 \":1,\"k\xC3\xA9\":2}",
        "   \"top-level text\" ",
        "-12.5E-3",
        "{\"k0\":0,\"k1\":1,\"k2\":2,\"k3\":3,\"k4\":4,\"k5\":5,\"k6\":6,\"k7\":7,\"k8\":8,\"k9\":9,\"k10\":10,\"k11\":11,"
        "\"k12\":12,\"k13\":13,\"k14\":14,\"k15\":15,\"k16\":16,\"k17\":17,\"k18\":18,\"k19\":19,\"k20\":20,\"k21\":21,"
        "\"k22\":22,\"k23\":23,\"k24\":24,\"k25\":25,\"k26\":26,\"k27\":27,\"k28\":28,\"k29\":29,\"k30\":30,\"k31\":31,"
        "\"k32\":32,\"k33\":33,\"k5\":{\"again\":[5]},\"k34\":34}",
        // Refused: errors after multi-byte text, so positions count UTF-16
        // units, and offending characters that are not ASCII.
        "{\"\xE6\x97\xA5\":1,\"\xF0\x9F\x98\x80\" 2}",
        "[\"\xE6\x97\xA5\xE6\x9C\xAC\", \xC3\xA9]",
        "[1, \xF0\x9F\x98\x80]",
        "[1, \xE2\x82]",
        "[1\x80]",
        "{\"k\xFF\xE2\x82\" 1}",
        "{\"\xF0\x9F\x98\x80\":1,\"k\xFF\":}",
        "[\"" + std::string(300, 'x') + "\xE6\x97\xA5\", tru]",
        "{\"a\":[1,2,]}",
        "{\"a\" 1}",
        "{\"a\":}",
        "{,}",
        "[\"unterminated \xC3\xA9",
        "{\"x\":1} trailing",
        "{\"  \":1}",
        "-.5",
        "01",
        "tru",
        "\xEF\xBB\xBF   ",
        std::string(1200, '[') + std::string(1200, ']'),
        // Texts holding NUL or U+00A0, which preparation removes or replaces.
        std::string("{\"a\":\"n") + '\0' + "ul\",\"b\":\"nb\xC2\xA0sp\"}",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 80));
        ExpectSameReading(text);
    }
}

// A clock that moves one second at every reading puts each line of a
// failure on its own side of a second boundary; an error line quoting an
// earlier line (the unterminated string) must still read alike.
TEST(EntryEquivalenceTest, ErrorLinesReadAlikeAcrossSecondBoundaries) {
    int second = 0;
    platform::SetLocalTimeSourceForTesting([&second] {
        platform::LocalTime t;
        t.year = 2026;
        t.month = 12;
        t.day = 14;
        t.hour = 23;
        t.minute = 59;
        t.second = second;
        second = (second + 1) % 60;
        return t;
    });
    for (const std::string text : {"[\"abc", "{\"a\":\"x", "[1,2", "{\"a\" 1}"}) {
        SCOPED_TRACE(text);
        ExpectSameReading(text);
    }
    platform::SetLocalTimeSourceForTesting({});
    EXPECT_GT(second, 4);
}

TEST(EntryEquivalenceTest, SeedCorpusReadsAlike) {
    const std::filesystem::path corpus = std::filesystem::path(MARDOTEL_SOURCE_DIR) / "tests/json/fuzz/corpus";
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        SCOPED_TRACE(entry.path().filename().string());
        ExpectSameReading(bytes.str());
        ++inputs;
    }
    EXPECT_GT(inputs, 0);
}

// Random documents cut at random places, with non-ASCII and invalid bytes
// sprinkled in, so that errors fall after every kind of character (and some
// texts hold NUL or U+00A0, which the UTF-8 entry cannot read in place).
TEST(EntryEquivalenceTest, RandomTextsReadAlike) {
    std::mt19937 rng(20261214);
    const std::string pieces[] = {"{", "}", "[", "]", ",", ":", " ", "\"k\"", "\"\xC3\xA9\"", "\"a\\\"b\"", "1",
                                  "-2.5e3", "true", "null", "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "\xFF", "\"\\u00e9\"",
                                  "\"x y\"", "\t\n", "\"\\\xC3\xA9\"", "\" k \"", "\xC2\xA0", "\x80", "\xE2\x82",
                                  std::string(1, '\0')};
    for (int round = 0; round < 400; ++round) {
        std::string text;
        const int n = static_cast<int>(rng() % 40) + 1;
        for (int i = 0; i < n; ++i) text += pieces[rng() % std::size(pieces)];
        SCOPED_TRACE(text);
        ExpectSameReading(text);
    }
}

}  // namespace
}  // namespace mardotel::json
