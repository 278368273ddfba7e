// The nearest word of a list for "did you mean" hints: the distance counts a
// swap of neighbours as one edit, and a word too far from every candidate
// gets none rather than a wild guess.
#include <gtest/gtest.h>

#include "base/nearest_word.h"

namespace mardotel::base {
namespace {

TEST(NearestWord, EditDistance) {
    const struct {
        const char* a;
        const char* b;
        size_t distance;
    } cases[] = {
        {"", "", 0},          {"", "abc", 3},         {"STAGE", "STAGE", 0}, {"STGAE", "STAGE", 1},
        {"RAWTXT", "RAWTEXT", 1}, {"CYCEL", "CYCLE", 1}, {"BOGUS", "LOGS", 2}, {"ABC", "CBA", 2},
        {"kitten", "sitting", 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EditDistance(c.a, c.b), c.distance) << c.a << " / " << c.b;
        EXPECT_EQ(EditDistance(c.b, c.a), c.distance) << c.b << " / " << c.a;
    }
}

TEST(NearestWord, PicksTheClosestWithinAQuarterOfTheWord) {
    const std::vector<std::string> options{"STAGE", "RAWTEXT", "RAWFILE", "SMOKE", "EXECUTIONPROVIDER"};
    const struct {
        const char* word;
        int index;
    } cases[] = {
        {"STGAE", 0},
        {"RAWTXT", 1},
        {"RAWFIEL", 2},
        {"SMOK", 3},
        {"EXECTIONPROVDER", 4},  // two edits in fifteen letters
        {"BOGUS", -1},
        {"X", -1},
        {"", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(FindNearestWord(c.word, options), c.index) << c.word;
    EXPECT_EQ(FindNearestWord("STAGE", {}), -1);
}

}  // namespace
}  // namespace mardotel::base
