// The debug console, the number test and the whole-file routines.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "containers/debug_console.h"
#include "containers/lib_error.h"
#include "containers/numeric_text.h"
#include "containers/whole_file.h"
#include "platform/debug_console.h"
#include "support/temp_dir.h"

namespace mardotel::containers {
namespace {

using mardotel::testing::ReadRaw;
using mardotel::testing::TempDir;
using mardotel::testing::WriteRaw;

// Returns exactly what one DebugPrint call writes to standard error, captured through gtest.
std::string Printed(std::string_view message, std::string_view filter) {
    ::testing::internal::CaptureStderr();
    DebugPrint(message, filter);
    return ::testing::internal::GetCapturedStderr();
}

// The test starts from a closed console, so the check below that nothing opens when nothing is
// shown means something.
TEST(DebugPrintTest, FilterOpenAndClose) {
    // Sending the exact text $CON:CLOSE closes the console and prints nothing.
    Printed("$CON:CLOSE", "");
    ASSERT_FALSE(platform::DebugConsoleIsOpen());

    // The filter is matched without regard to case. "reply" does not occur in the message, so
    // nothing prints, while "sent" matches "SENT". An empty filter prints everything, and every
    // printed line ends in \r\n.
    EXPECT_EQ(Printed("Request sent", "reply"), "");
    EXPECT_FALSE(platform::DebugConsoleIsOpen());  // nothing shown, nothing opened

    EXPECT_EQ(Printed("Request SENT", "sent"), "Request SENT\r\n");
    EXPECT_TRUE(platform::DebugConsoleIsOpen());
    EXPECT_EQ(Printed("plain", ""), "plain\r\n");

    EXPECT_EQ(Printed("$CON:CLOSE", ""), "");
    EXPECT_FALSE(platform::DebugConsoleIsOpen());
    EXPECT_EQ(Printed("$con:close", ""), "$con:close\r\n");  // only the exact text closes
    Printed("$CON:CLOSE", "");
    EXPECT_EQ(Printed("$CON:CLOSE", ""), "");  // opens and closes again at once
    EXPECT_FALSE(platform::DebugConsoleIsOpen());
}

TEST(DebugPrintTest, LongMessagesAndFilters) {
    std::string message(5000, 'm');
    // Output is capped at 4095 characters. A 4093-character message plus \r\n fills the cap
    // exactly, but a longer one leaves no room for the line end.
    EXPECT_EQ(Printed(message, ""), std::string(4095, 'm'));  // cut, line end lost
    std::string fits(4093, 'n');
    EXPECT_EQ(Printed(fits, ""), fits + "\r\n");
    std::string longFilter(4097, 'm');
    EXPECT_EQ(Printed(message, longFilter), "");  // an overlong filter never matches
    // A 4096-character filter in the other case still matches, and the output is again cut to
    // 4095.
    EXPECT_EQ(Printed(message, std::string(4096, 'M')).size(), 4095u);
    // The console is closed again so later tests find it closed.
    Printed("$CON:CLOSE", "");
}

// Four threads print 200 lines each. Each captured line must be whole and start with "thread ",
// and all 800 distinct lines must appear, so bytes from different threads mixing within a line
// would fail the test.
TEST(DebugPrintTest, LinesFromManyThreadsStayWhole) {
    ::testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) DebugPrint("thread " + std::to_string(t) + " line " + std::to_string(i), "");
        });
    }
    for (auto& th : threads) th.join();
    std::string out = ::testing::internal::GetCapturedStderr();
    std::istringstream lines(out);
    std::string line;
    std::set<std::string> seen;
    // getline splits on \n, which leaves the \r of each \r\n at the line's end.
    while (std::getline(lines, line)) {
        ASSERT_FALSE(line.empty());
        ASSERT_EQ(line.back(), '\r');
        line.pop_back();
        ASSERT_EQ(line.rfind("thread ", 0), 0u) << line;
        seen.insert(line);
    }
    EXPECT_EQ(seen.size(), 800u);
    Printed("$CON:CLOSE", "");
}

// IsNumericText edits its argument in place. It trims blanks at both ends and removes blanks right
// after a sign, so "  + 7 " becomes "+7" and "3 -  4" becomes "3 -4". Other inner blanks and tabs
// stay. It returns 1 for an optional sign followed by digits with at most one point, and that
// point must have a digit after it. A lone sign counts as numeric, while "", "5." and "1e5" do
// not.
TEST(IsNumericTextTest, NormalisesAndJudges) {
    struct Case {
        std::string in;
        std::string normal;
        std::int32_t numeric;
    };
    const std::vector<Case> cases = {
        {"12", "12", 1},       {"-12", "-12", 1},      {"+3.5", "+3.5", 1}, {".5", ".5", 1},
        {"-.5", "-.5", 1},     {"  + 7 ", "+7", 1},    {"- 12", "-12", 1},  {"+", "+", 1},
        {"-", "-", 1},         {"5.", "5.", 0},        {"1e5", "1e5", 0},   {"1.2.3", "1.2.3", 0},
        {"--5", "--5", 0},     {"- -5", "--5", 0},     {"5-", "5-", 0},     {"", "", 0},
        {"   ", "", 0},        {"1 2", "1 2", 0},      {"+-1", "+-1", 0},   {"\t1", "\t1", 0},
        {"3 -  4", "3 -4", 0}, {"007", "007", 1},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        EXPECT_EQ(IsNumericText(text), c.numeric) << "[" << c.in << "]";
        EXPECT_EQ(text, c.normal) << "[" << c.in << "]";
    }
}

TEST(WholeFileTest, ReadAndWrite) {
    TempDir dir;
    const std::string file = dir / "data.bin";
    std::string data = "stale";
    // F_EE reading a missing file or a folder returns 0 and empties the output string, so stale
    // text never survives a failed read.
    EXPECT_EQ(F_EE(file, data), 0);  // missing
    EXPECT_EQ(data, "");
    data = "stale";
    EXPECT_EQ(F_EE(dir.path(), data), 0);  // a folder
    EXPECT_EQ(data, "");

    // The bytes hold a zero, a \r\n pair and a high byte, so the round trip shows nothing is
    // translated or cut at the zero.
    const std::string bytes("a\0b\r\n\xff", 6);
    EXPECT_EQ(F_BJ(file, bytes), 1);
    EXPECT_EQ(ReadRaw(file), bytes);
    EXPECT_EQ(F_EE(file, data), 1);
    EXPECT_EQ(data, bytes);

    EXPECT_EQ(F_BJ(file, "xy"), 1);  // over a longer file: exactly the new bytes
    EXPECT_EQ(ReadRaw(file), "xy");
    // An empty write succeeds and leaves an empty file, which reads back as an empty string with
    // result 1.
    EXPECT_EQ(F_BJ(file, ""), 1);
    EXPECT_EQ(F_EE(file, data), 1);
    EXPECT_EQ(data, "");

    // F_BJ returns 0 when the folder does not exist or the path is itself a folder.
    EXPECT_EQ(F_BJ(dir / "no/such/folder/f", "x"), 0);
    EXPECT_EQ(F_BJ(dir.path(), "x"), 0);
}

// Both reading and overwriting succeed on a file marked read-only. The write also leaves the
// owner-write bit set.
TEST(WholeFileTest, ReadOnlyFilesAreReadAndOverwritten) {
    TempDir dir;
    const std::string file = dir / "ro.txt";
    WriteRaw(file, "old");
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    std::string data;
    EXPECT_EQ(F_EE(file, data), 1);
    EXPECT_EQ(data, "old");
    EXPECT_EQ(F_BJ(file, "new"), 1);
    EXPECT_EQ(ReadRaw(file), "new");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);  // no longer read-only
}

TEST(WholeFileTest, PathKindsAndSearch) {
    TempDir dir;
    WriteRaw(dir / "sub/report.txt", "r");
    WriteRaw(dir / "sub/.hidden", "h");
    // GetPathKind gives 1 for a file, 2 for a folder and 0 for a missing path.
    EXPECT_EQ(GetPathKind(dir / "sub/report.txt"), 1);
    EXPECT_EQ(GetPathKind(dir / "sub"), 2);
    EXPECT_EQ(GetPathKind(dir / "missing"), 0);

    struct Case {
        std::string path;
        std::int32_t found;
    };
    // PathFound accepts a path with or without a trailing slash, and with a trailing backslash and
    // blank. It also takes * and ? wildcards in the last part, which match names starting with a
    // dot. ? needs exactly one character, so report.txt? finds nothing. Empty or blank-only text
    // is never found.
    const std::vector<Case> cases = {
        {dir / "sub/report.txt", 1}, {dir / "sub", 1},           {dir / "sub/", 1},
        {dir / "sub\\ ", 1},         {dir / "sub/*.txt", 1},     {dir / "sub/rep?rt.*", 1},
        {dir / "sub/*.doc", 0},      {dir / "sub/.hid*", 1},     {dir / "sub/*", 1},
        {dir / "missing", 0},        {dir / "missing/*", 0},     {"", 0},
        {"  / ", 0},                 {dir / "sub/report.txt?", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(PathFound(c.path), c.found) << c.path;
}

TEST(WholeFileTest, ClearAttributesAndAppend) {
    TempDir dir;
    const std::string file = dir / "log.txt";
    // ClearPathAttributes on a missing path does nothing. AppendFileText creates the file on first
    // use and then adds bytes exactly as given.
    ClearPathAttributes(file);  // missing: nothing
    AppendFileText(file, "one\r\n");
    AppendFileText(file, "two");
    EXPECT_EQ(ReadRaw(file), "one\r\ntwo");
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    // After the chmod, clearing the attributes must restore the owner-write bit.
    ClearPathAttributes(file);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
    // Appending into a folder that does not exist fails silently and must not create the file.
    AppendFileText(dir / "no/such/file", "x");  // silent
    EXPECT_FALSE(mardotel::testing::RawExists(dir / "no/such/file"));
}

}  // namespace
}  // namespace mardotel::containers
