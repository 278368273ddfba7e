// Memory the store keeps for its texts over a long run: documents kept
// between parses of large inputs must not each hold on to a large buffer.
#include <string>
#include <vector>

#include "json/detail/store_data.h"
#include "json/detail/text_arena.h"
#include "json_test_util.h"

namespace mardotel::json {
namespace {

using testing::JsonTest;

using TextRetentionTest = JsonTest;

// A large input parsed and freed leaves its buffer behind for the next long
// text. A small document (still above the size that gets a block of its own)
// kept afterwards must not hold that whole buffer, or a run that alternates
// the two holds one large buffer per kept document.
TEST_F(TextRetentionTest, KeptDocumentsDoNotEachHoldALargeFreedInputBuffer) {
    const std::u16string big = u"[\"" + std::u16string(std::size_t{1} << 20, u'x') + u"\"]";
    const std::u16string small = u"[\"" + std::u16string(9000, u'y') + u"\"]";
    ASSERT_GT(small.size(), detail::TextArena::kOwnBlockUnits);
    std::vector<JsonDocHandle> kept;
    for (int round = 0; round < 12; ++round) {
        JsonDocHandle h = W_JSON_ParseString(big);
        ASSERT_NE(h, 0);
        W_JSON_FreeHandle(h);
        h = W_JSON_ParseString(small);
        ASSERT_NE(h, 0);
        kept.push_back(h);
    }
    const detail::TextArena& texts = detail::Store().texts;
    // Live: the twelve kept values. Allowed: a few times that, plus one spare
    // large buffer.
    EXPECT_LT(texts.HeldUnits(), 4 * texts.LiveUnits() + 2 * (big.size() + detail::TextArena::kBlockUnits))
        << "held " << texts.HeldUnits() << " units for " << texts.LiveUnits() << " live";
    for (JsonDocHandle h : kept) W_JSON_FreeHandle(h);
}

}  // namespace
}  // namespace mardotel::json
