/*
 * Tests reading and writing the expert profile format: an [Expert] header, Key=value lines and
 * <<Name ... >> blocks for multi-line texts, all ending in CRLF. ParseExpertProfile fills an
 * Expert and uses the given identifier only when the text has none. SerializeExpert writes the
 * expert back, so a parsed file reproduces its exact bytes. The tests also cover field width
 * limits, the flattening of key values and GetListRowField, which picks columns out of
 * pipe-separated rows.
 */
#include <gtest/gtest.h>

#include "boards/expert.h"

namespace mardotel::boards {
namespace {

const char kExpertFile[] =
    "[Expert]\r\n"
    "ExpertID=E000042\r\n"
    "Name=Data Steward\r\n"
    "Domain=Data Quality\r\n"
    "BoardRole=CUSTOM_EXPERT\r\n"
    "ShortSummary=Keeps data honest / traceable\r\n"
    "CreatedAt=01-02-2026 03:04:05\r\n"
    "UpdatedAt=01-02-2026 03:04:06\r\n"
    "OriginType=manual\r\n"
    "Archived=0\r\n"
    "<<PurposeText\r\n"
    "Guard the data.\r\n"
    "Two lines.\r\n"
    ">>\r\n"
    "<<StrengthsText\r\n"
    "Lineage\r\n"
    ">>\r\n"
    "<<BlindSpotsText\r\n"
    "\r\n"
    ">>\r\n"
    "<<EvaluationStyleText\r\n"
    "Strict\r\n"
    ">>\r\n"
    "<<OutputStyleText\r\n"
    "Lists\r\n"
    ">>\r\n"
    "<<DefinitionText\r\n"
    "You are the data steward.\r\n"
    "\r\n"
    "Ask for sources.\r\n"
    ">>\r\n";

TEST(ExpertFileTest, ParseAndSerializeRoundTripByteForByte) {
    Expert e;
    ASSERT_TRUE(ParseExpertProfile(kExpertFile, "E999999", e));
    EXPECT_EQ(e.ExpertID, "E000042");
    // Block lines are joined with LF in memory and written back with CRLF, which keeps the round
    // trip exact; an empty line inside a block survives.
    EXPECT_EQ(e.PurposeText, "Guard the data.\nTwo lines.");
    EXPECT_EQ(e.BlindSpotsText, "");
    EXPECT_EQ(e.DefinitionText, "You are the data steward.\n\nAsk for sources.");
    EXPECT_EQ(SerializeExpert(e), kExpertFile);
}

TEST(ExpertFileTest, MissingKeysTakeDefaultsAndEmptyTextFails) {
    Expert e;
    ASSERT_TRUE(ParseExpertProfile("[Expert]\r\nName=Solo\r\nArchived=1.6", "E000009", e));
    EXPECT_EQ(e.ExpertID, "E000009");
    EXPECT_EQ(e.Name, "Solo");
    // Archived is read as a number and rounded, so 1.6 becomes 2.
    EXPECT_EQ(e.Archived, 2);
    EXPECT_TRUE(e.DefinitionText.empty());

    e.Name = "kept?";
    // Empty text fails and resets the expert, clearing the name set just before.
    EXPECT_FALSE(ParseExpertProfile("", "E000001", e));
    EXPECT_TRUE(e.Name.empty());
}

TEST(ExpertFileTest, KeyValuesCannotPlantLinesAndSummaryIsFlattened) {
    Expert e;
    e.ExpertID = "E000001";
    e.Name = "Evil\r\nArchived=1";
    e.ShortSummary = "a | b\r\nc";
    const std::string text = SerializeExpert(e);
    // The summary is flattened further: '|' becomes '/' and the CRLF pair becomes a single space.
    EXPECT_NE(text.find("ShortSummary=a / b c\r\n"), std::string::npos);
    Expert back;
    ASSERT_TRUE(ParseExpertProfile(text, "", back));
    EXPECT_EQ(back.Archived, 0);
    // In the name, CR and LF each become a space, giving two spaces. The planted Archived line
    // therefore stays inside the name, and Archived reads back as 0.
    EXPECT_EQ(back.Name, "Evil  Archived=1");
}

TEST(ExpertFileTest, FieldsKeepAtMostTheirWidth) {
    Expert e;
    ASSERT_TRUE(ParseExpertProfile("Name=" + std::string(300, 'n'), "E1", e));
    // Name keeps 127 of the 300 characters.
    EXPECT_EQ(e.Name.size(), 127u);
}

TEST(ExpertFileTest, ListRowFields) {
    struct Case {
        const char* row;
        int n;
        const char* field;
    } cases[] = {
        {"a|b|c", 3, "c"}, {"a|b|c", 4, ""}, {"a|b|c", 0, ""}, {"a||c", 2, ""}, {" a |b", 1, " a "}, {"", 1, ""},
    };
    // Fields are numbered from 1. Asking for 0, or for a field past the last one, gives an empty
    // result; an empty middle field stays empty, and surrounding spaces are kept.
    for (const Case& c : cases) EXPECT_EQ(GetListRowField(c.row, c.n), c.field) << c.row << " " << c.n;
}

}  // namespace
}  // namespace mardotel::boards
