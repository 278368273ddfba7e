// What an item puts into a prompt: the readers against the whole-file reader
// they must agree with, the placeholders in their order, the decision parser
// and the transformation's quality bar.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "batch_fixture.h"
#include "batch_lab/batch_paths.h"
#include "batch_lab/batch_transform.h"
#include "batch_lab/item_text.h"
#include "batch_lab/model_filter.h"
#include "project/project_status.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::batch_lab {
namespace {

using mardotel::testing::WriteRaw;

// The reference: the whole file read with the line rules, then cut, the cut
// moved back to the start of a UTF-8 character it would split.
std::string CutWhole(const std::string& text, size_t length) {
    // Text that already fits is returned whole, so the text[cut] reads below always fall inside
    // the string.
    if (text.size() <= length) return text;
    size_t cut = length;
    // lead walks back from the cut over at most three continuation bytes (10xxxxxx). It stops at
    // the first other byte or at the start of the text.
    size_t lead = cut;
    while (lead > 0 && cut - lead < 3 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    const unsigned char b = static_cast<unsigned char>(text[lead]);
    // The lead byte's top bits give its character's length, and a stray continuation byte or an
    // ASCII byte counts as one.
    const size_t width = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    // The cut moves back only when a lead byte stands before it and its character reaches past it.
    // For 49 'e' then C3 A9 and a length of 50, lead is 49 and the character ends at 51, so the
    // cut becomes 49. For 48 'e' then a four-byte character, it becomes 48. The Latin-1 bytes E9
    // B0 B0 read the same way and also cut at 49.
    if (lead < cut && b >= 0xC0 && lead + width > cut) cut = lead;
    return text.substr(0, cut);
}

class ItemText : public BatchTest {};

TEST_F(ItemText, ReadersGiveWhatTheWholeFileGivesCut) {
    const size_t L = 50;
    const std::string longLine(L + 30, 'a');
    const std::vector<std::pair<const char*, std::string>> files = {
        {"shorter", "one\ntwo\r\nthree\r"},
        {"exactly the length", std::string(L, 'x')},
        {"one byte more", std::string(L + 1, 'x')},
        {"CR line ends grow past the cut", std::string(L - 5, 'y') + "\r\r\r\r\r\r\rz"},
        {"a run of breaks across the cut, then text", "a" + std::string(200, '\n') + "b"},
        {"a run of breaks across the cut to the end", "a" + std::string(200, '\n')},
        {"CR LF pairs across the cut", std::string(L - 1, 'c') + "\r\n\r\n" + longLine},
        {"byte 26 before the cut ends the text", "before\x1a" + longLine},
        {"byte 26 after the cut", longLine + "\x1a" + "more"},
        {"a character across the cut", std::string(L - 1, 'e') + "\xC3\xA9" + longLine},
        {"a four-byte character across the cut", std::string(L - 2, 'e') + "\xF0\x9F\x98\x80" + longLine},
        {"Latin-1, not UTF-8", std::string(L - 1, 'l') + "\xE9\xB0\xB0" + longLine},
        {"only blanks", "     "},
        {"empty", ""},
    };
    for (const auto& [what, bytes] : files) {
        SCOPED_TRACE(what);
        // Every case rewrites the same file, and each reader is compared with ReadTextFile's whole
        // result cut by CutWhole, so the readers must keep the same line rules and the same UTF-8
        // cut.
        const std::string path = tmp / "item.txt";
        WriteRaw(path, bytes);
        const std::string whole = workspace::ReadTextFile(path);
        const std::string snippet = CutWhole(whole, L);
        // The snippet gets no truncation mark, and a blank snippet, as for the blanks-only and
        // empty files, becomes the empty-file text.
        EXPECT_EQ(ReadItemSnippet(path, L), workspace::IsBlank(snippet) ? "(empty text file)" : snippet);
        // Only an empty read becomes the empty-file text here, so a file of blanks keeps its
        // blanks. Text longer than L is cut the same way and gets the CR LF CR LF [truncated]
        // mark.
        const std::string full = whole.empty()        ? "(empty text file)"
                                 : whole.size() <= L ? whole
                                                     : CutWhole(whole, L) + "\r\n\r\n[truncated]";
        EXPECT_EQ(ReadItemFullText(path, L), full);
    }

    // No text extension, no text read; a missing file reads as empty.
    for (const char* name : {"data.bin", "noext", "photo.PNG"}) {
        // The content would parse as a decision, so the placeholder shows that the extension alone
        // decides whether text is read.
        WriteRaw(tmp / name, "Decision=KEEP");
        EXPECT_EQ(ReadItemSnippet(tmp / name, L), "(non-text content omitted)");
        EXPECT_EQ(ReadItemFullText(tmp / name, L), "(non-text content omitted)");
    }
    EXPECT_EQ(ReadItemFullText(tmp / "missing.md", L), "(empty text file)");
    // The extension is trimmed and matched without case, and a name without its leading dot is
    // refused.
    EXPECT_TRUE(IsTextExtension(" .PSM1 "));
    EXPECT_FALSE(IsTextExtension("txt"));
}

// A FIFO is never opened (that would wait for a writer), and a 3 GB log costs
// the prefix it gives, not the whole file.
TEST_F(ItemText, SpecialAndHugeFilesAreReadOnlyAsFarAsNeeded) {
    const std::string fifo = tmp / "pipe.txt";
    // No writer ever opens the FIFO, so a reader that opened it would block, and the test would
    // hang instead of failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ReadItemSnippet(fifo, 4096), "(empty text file)");
    EXPECT_EQ(ReadItemFullText(fifo, 4096), "(empty text file)");

    const std::string huge = tmp / "huge.log";
    WriteRaw(huge, "start of the log\n");
    // 3LL << 30 is 3,221,225,472 bytes. The file keeps its first line, and the rest reads as zero
    // bytes.
    ASSERT_EQ(::truncate(huge.c_str(), 3LL << 30), 0);  // sparse: no disk used
    const auto began = std::chrono::steady_clock::now();
    const std::string text = ReadItemFullText(huge, kFileTextLength);
    // Five seconds is the bound that tells a prefix read from a read of the whole 3 GiB.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
    // The mark "\r\n\r\n[truncated]" is 15 bytes, so exactly kFileTextLength bytes of the file
    // come before it.
    EXPECT_EQ(text.size(), kFileTextLength + 15);
    EXPECT_TRUE(text.starts_with("start of the log\n")) << text.substr(0, 40);
    EXPECT_TRUE(text.ends_with("\r\n\r\n[truncated]"));
}

TEST_F(ItemText, PlaceholdersAreFilledInOrderOverTheWholeText) {
    std::string message;
    Batch().BatchID = "Batch_0007";
    Batch().ProjectFolder = project_;
    BatchItem item;
    InitBatchItem(item);
    item.ItemID = "ITEM_000003";
    item.SourcePath = tmp / "notes/a {{ItemID}}.md";
    item.RelativePath = "notes/a {{ItemID}}.md";
    item.Extension = ".md";
    item.FileSize = 42;
    // The file text holds placeholders of its own, to show which steps run after {{Snippet}} and
    // {{FileText}} put it in.
    WriteRaw(item.SourcePath.str(), "text with {{OutputPath}} and {{BatchID}}\n");
    const std::string output = BuildItemOutputPath(item);
    ASSERT_FALSE(output.empty());
    // The output path is the project folder, 70_Batches, the batch ID, 60_Item_Outputs/files and
    // the relative path, braces kept, with ".out.txt" added.
    EXPECT_EQ(output, project_ + "/70_Batches/Batch_0007/60_Item_Outputs/files/notes/a {{ItemID}}.md.out.txt");

    // Both {{BatchID}} are filled, so each step replaces every occurrence. The unknown name is
    // left as written.
    const std::string filled = FillBatchPromptPlaceholders(
        "{{BatchID}}|{{ItemID}}|{{SourcePath}}|{{RelativePath}}|{{Extension}}|{{FileSize}}|{{Snippet}}|"
        "{{FileText}}|{{ProjectContext}}|{{BatchID}}|{{Unknown}}",
        item);
    // The item's ID in its path comes after the ID step, so it stays; the
    // output path in the file text comes before its own step, so it is filled.
    EXPECT_EQ(filled, "Batch_0007|ITEM_000003|" + item.SourcePath.str() + "|notes/a {{ItemID}}.md|.md|42|" +
                          "text with " + output + " and {{BatchID}}|text with " + output + " and {{BatchID}}|" +
                          project::BuildProjectContextSummary() + "|Batch_0007|{{Unknown}}");
    EXPECT_EQ(FillBatchPromptPlaceholders("no placeholders", item), "no placeholders");
}

TEST(FilterDecision, ParsedFromKeyLines) {
    struct Case {
        const char* reply;
        bool ok;
        const char* decision;
        const char* reason;
    };
    // The key is matched without case at the start of a trimmed line, and prose may come before
    // it. A colon, or a blank before "=", fails, as does any value but KEEP, DROP or REVIEW. The
    // value is trimmed and upper-cased. With no Reason line, or a blank one, the reason is the
    // trimmed decision line itself.
    const Case cases[] = {
        {"decision=drop\r\nReason=duplicate", true, "DROP", "duplicate"},
        {"Decision=KEEP", true, "KEEP", "Decision=KEEP"},
        {"  Decision= review \r\nReason=  \r\n", true, "REVIEW", "Decision= review"},
        {"Here it is:\nDecision=KEEP\nReason=useful notes", true, "KEEP", "useful notes"},
        {"Decision: KEEP\r\nReason=colon", false, "", ""},
        {"Decision =KEEP\r\nReason=blank before", false, "", ""},
        {"Decision=MAYBE\r\nReason=unsure", false, "", ""},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // Both outputs start as "old", so a success must overwrite them. After a failure they are
        // not checked.
        std::string decision = "old", reason = "old";
        EXPECT_EQ(ParseFilterDecision(c.reply, decision, reason), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(decision, c.decision);
        EXPECT_EQ(reason, c.reason);
    }
}

TEST(TransformQuality, FixedBarForUsableOutputs) {
    const std::string tooShort = "The output is too short to be a useful standalone transformed artifact.";
    const std::string placeholder = "The output still looks like a placeholder instead of a usable transformed artifact.";
    const std::pair<const char*, std::string> cases[] = {
        {"    ", "The output is empty."},
        {" \r\n ", tooShort},  // trimming takes blanks only
        {"Perfect", tooShort},
        {"Supercalifragilistic words only here", tooShort},
        {"alpha\tbeta\r\ngamma delta epsilon", ""},
        {"five short w o r", tooShort},  // five words, under 24 characters
        {"Five words make a sentence", ""},
        {"A clean summary of the release notes.", ""},
        {"This is BAD output of the model run", "The output still contains the placeholder phrase BAD OUTPUT."},
        {"See the section marked todo for details", placeholder},
        {"Mastodons roamed the cold northern plains", placeholder},
        {"Replace the PLACEHOLDERS before the release", placeholder},
        {"Lorem ipsum dolor sit amet consectetur", placeholder},
        {"Ship the storyboard and its subtitles", ""},
    };
    for (const auto& [output, reason] : cases) EXPECT_EQ(CheckTransformOutputQuality(output), reason) << output;
}

}  // namespace
}  // namespace mardotel::batch_lab
