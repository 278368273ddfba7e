/*
 * Checks the calling thread's JSON error state through the public calls. JSON_SetError writes one
 * stamped "[JSON:context] Error (code): message" line and appends it to a CRLF-joined log that is
 * cut back when it grows too long, while code zero empties the line and logs nothing. The JsonTest
 * fixture resets the store before and after each test, and LineWithoutStamp drops the time stamp
 * so lines compare exactly.
 */
#include <thread>

#include "json/detail/last_message.h"
#include "platform/clipboard.h"

#include "json_test_util.h"

namespace mardotel::json {
namespace {

using testing::JsonTest;
using testing::LineWithoutStamp;

using ErrorStateTest = JsonTest;

TEST_F(ErrorStateTest, LineHasStampContextPlainCodeAndMessage) {
    // The doubled blank inside the message must come through unchanged.
    JSON_SetError("Ctx", "Something failed at  5", 8);
    EXPECT_EQ(W_JSON_GetLastErrorCode(), 8);
    // The code appears as a plain number, so 8 gets no leading blank of the kind SignedField would
    // give, and -3 below reads "(-3)".
    EXPECT_EQ(LineWithoutStamp(), "[JSON:Ctx] Error (8): Something failed at  5");
    JSON_SetError("Ctx", "negative", -3);
    EXPECT_EQ(LineWithoutStamp(), "[JSON:Ctx] Error (-3): negative");
}

TEST_F(ErrorStateTest, CodeZeroEmptiesLineAndLeavesLog) {
    JSON_SetError("A", "first", 2);
    // The log is copied before the zero-code call so the later comparison can prove that call
    // appended nothing.
    std::string log = ThreadState().errorLog;
    JSON_SetError("B", "ignored message", 0);
    EXPECT_EQ(W_JSON_GetLastErrorCode(), 0);
    EXPECT_TRUE(W_JSON_GetLastError().empty());
    EXPECT_EQ(ThreadState().errorLog, log);
    EXPECT_EQ(log.find("ignored"), std::string::npos);
}

TEST_F(ErrorStateTest, LogJoinsTrimmedLinesWithCrLf) {
    JSON_SetError("A", "one  ", 1);
    JSON_SetError("B", "two", 2);
    const std::string& log = ThreadState().errorLog;
    // The first CRLF separates the two lines, so the three characters before it are the end of the
    // first message.
    std::size_t crlf = log.find("\r\n");
    ASSERT_NE(crlf, std::string::npos);
    EXPECT_EQ(log.substr(crlf - 3, 3), "one");  // trailing blanks trimmed
    EXPECT_EQ(log.substr(log.size() - 3), "two");
}

TEST_F(ErrorStateTest, LogIsCutToLast8192OncePast16384) {
    // Adds 100-character lines until the log is within 140 characters of 16384, so it ends near
    // the limit; the assertion below checks that it did not pass it.
    std::string filler(100, 'x');
    while (ThreadState().errorLog.size() + 140 < 16384) JSON_SetError("F", filler, 1);
    std::size_t before = ThreadState().errorLog.size();
    ASSERT_LE(before, 16384u);
    std::string big(300, 'y');
    // This 300-character line takes the log past 16384, so it is cut to its last 8192 characters,
    // which still hold the whole new message at the end.
    JSON_SetError("LAST", big, 1);
    const std::string& log = ThreadState().errorLog;
    EXPECT_EQ(log.size(), 8192u);
    EXPECT_EQ(log.substr(log.size() - 300), big);
}

TEST_F(ErrorStateTest, OnlyClearingOperationsResetTheCode) {
    JSON_SetError("Lookup", "Key 'x' not found", 2);
    JsonNodeId n = W_JSON_Node_Create(kJsonNumber, -1, u"", u"1");
    ASSERT_NE(n, 0);
    EXPECT_EQ(W_JSON_GetLastErrorCode(), 2);  // creation does not clear
    EXPECT_EQ(LineWithoutStamp(), "[JSON:Lookup] Error (2): Key 'x' not found");
    JsonDocHandle h = JSON_ParseA("[1]");  // a parse clears at entry
    ASSERT_NE(h, 0);
    EXPECT_EQ(W_JSON_GetLastErrorCode(), 0);
    EXPECT_TRUE(W_JSON_GetLastError().empty());
    JSON_SetError("Lookup", "again", 2);
    EXPECT_FALSE(W_JSON_ToString(h, 0, 0).empty());  // the serialiser clears too
    EXPECT_EQ(W_JSON_GetLastErrorCode(), 0);
}

TEST_F(ErrorStateTest, ResetPutsStateBack) {
    JSON_SetError("A", "x", 1);
    INT_SetLastMessage(u"msg");
    W_JSON_SetClipboardEcho(1);
    // The path is written straight into the thread state so the reset can be seen to set it back
    // to "|", not to empty.
    ThreadState().cachedPath = u"a.b";
    W_JSON_ResetStore();
    const JsonThreadState& s = ThreadState();
    EXPECT_EQ(s.errorCode, 0);
    EXPECT_TRUE(s.errorLine.empty());
    EXPECT_TRUE(s.errorLog.empty());
    EXPECT_TRUE(s.lastMessage.empty());
    EXPECT_TRUE(s.lastMessageUtf8.empty());
    EXPECT_FALSE(s.clipboardEcho);
    EXPECT_EQ(s.cachedPath, u"|");
}

TEST_F(ErrorStateTest, LastMessageKeepsWideAndUtf8Forms) {
    // é is one UTF-16 unit but two UTF-8 bytes, so one setter call must fill both forms, each with
    // its own encoding.
    INT_SetLastMessage(u"caf\u00e9");
    EXPECT_EQ(W_JSON_GetLastMessageW(), u"caf\u00e9");
    EXPECT_EQ(W_JSON_GetLastMessageA(), "caf\xC3\xA9");
    INT_SetLastMessageW(u"w");
    // The narrow setter leaves the wide form alone: the wide getter still returns "w" afterwards.
    INT_SetLastMessageA("a");
    EXPECT_EQ(W_JSON_GetLastMessageW(), u"w");
    EXPECT_EQ(W_JSON_GetLastMessageA(), "a");
}

TEST_F(ErrorStateTest, ClipboardEchoFlagFollowsNonZero) {
    W_JSON_SetClipboardEcho(2);
    EXPECT_TRUE(INT_GetClipboardEchoFlag());
    W_JSON_SetClipboardEcho(0);
    EXPECT_FALSE(INT_GetClipboardEchoFlag());
}

TEST_F(ErrorStateTest, ClipboardEchoCopiesEachResultText) {
    platform::SetClipboardText(u"before");
    JsonDocHandle h = JSON_ParseA("[1]");
    JsonNodeId root = W_JSON_Node_GetRootNode(h);
    W_JSON_Node_ToString(root, 0, 0);
    EXPECT_EQ(platform::GetClipboardText(), u"before");  // echo off by default
    W_JSON_SetClipboardEcho(1);
    W_JSON_Node_ToString(root, 0, 0);
    EXPECT_EQ(platform::GetClipboardText(), u"[1]");
    W_JSON_SetClipboardEcho(0);
}

// SignedField gives zero and positive numbers a leading blank where a minus sign would go, so
// one-digit results all have the same width.
TEST_F(ErrorStateTest, NumberForms) {
    EXPECT_EQ(PlainNumber(5), "5");
    EXPECT_EQ(PlainNumber(-5), "-5");
    EXPECT_EQ(SignedField(5), " 5");
    EXPECT_EQ(SignedField(0), " 0");
    EXPECT_EQ(SignedField(-5), "-5");
}

TEST_F(ErrorStateTest, EachThreadHasItsOwnState) {
    JSON_SetError("Main", "main failure", 2);
    std::int32_t otherBefore = -1, otherAfter = -1;
    std::u16string otherLine;
    std::thread t([&] {
        otherBefore = W_JSON_GetLastErrorCode();
        JSON_SetError("Other", "other failure", 8);
        otherAfter = W_JSON_GetLastErrorCode();
        otherLine = W_JSON_GetLastError();
    });
    t.join();
    EXPECT_EQ(otherBefore, 0);
    EXPECT_EQ(otherAfter, 8);
    EXPECT_NE(otherLine.find(u"[JSON:Other]"), std::u16string::npos);
    // The other thread's error left the main thread's code and line as they were.
    EXPECT_EQ(W_JSON_GetLastErrorCode(), 2);
    EXPECT_EQ(LineWithoutStamp(), "[JSON:Main] Error (2): main failure");
}

}  // namespace
}  // namespace mardotel::json
