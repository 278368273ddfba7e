// Header records: the JSON header builder, merging, key=value parsing, copies.
#include <gtest/gtest.h>

#include <thread>

#include "http/detail/headers_detail.h"
#include "http/headers.h"
#include "http/thread_state.h"

namespace mardotel::http {
namespace {

// The list starts with three records and comes back with one, so the builder replaces what was
// there. A blank content type becomes application/json, both the token and the type are trimmed,
// and Authorization is added only when the token is not blank.
TEST(HttpHeaders, JsonHeadersFromTokenAndContentType) {
    HtpHeaderList headers(3);
    HTP_BuildJsonHeaders(headers, "   ", "");
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(headers[0].name, u"Content-Type");
    EXPECT_EQ(headers[0].value, u"application/json");

    HTP_BuildJsonHeaders(headers, "  sk-1  ", " application/json; charset=utf-8 ");
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[0].value, u"application/json; charset=utf-8");
    EXPECT_EQ(headers[1].name, u"Authorization");
    EXPECT_EQ(headers[1].value, u"Bearer sk-1");
}

// Wide header records keep at most 255 name characters and 1023 value characters, while form
// fields keep 256 and 1024 bytes.
TEST(HttpHeaders, RecordsHoldTheirWidths) {
    const HtpHeaderRecord rec(std::u16string(300, u'n'), std::u16string(2000, u'v'));
    EXPECT_EQ(rec.name.size(), 255u);
    EXPECT_EQ(rec.value.size(), 1023u);
    const HtpFormField field(std::string(300, 'n'), std::string(2000, 'v'));
    EXPECT_EQ(field.name.size(), 256u);
    EXPECT_EQ(field.value.size(), 1024u);
}

// Caller records come first. A caller name that matches a default after trimming and without
// regard to case replaces that default, so " content-type " drops the default Content-Type.
// Defaults that nobody overrides follow, which gives 3 caller records plus Expect, or 4 in all.
TEST(HttpHeaders, CallerRecordsWinWhenMerged) {
    const HtpHeaderList defaults = {{u"Content-Type", u"multipart/form-data"}, {u"Expect", u"100-continue"}};
    const HtpHeaderList callers = {{u" content-type ", u"text/plain"}, {u"X-A", u"1"}, {u"X-A", u"2"}};
    HtpHeaderList merged;
    INT_MergeHeaders(defaults, &callers, merged);
    ASSERT_EQ(merged.size(), 4u);
    EXPECT_EQ(merged[0].value, u"text/plain");
    EXPECT_EQ(merged[1].value, u"1");
    EXPECT_EQ(merged[2].value, u"2");  // duplicates among the caller's records stay
    EXPECT_EQ(merged[3].name, u"Expect");

    // With no defaults and no caller list the result holds one empty record, not zero records.
    INT_MergeHeaders({}, nullptr, merged);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_TRUE(merged[0].name.empty());
    INT_MergeHeaders(defaults, nullptr, merged);
    EXPECT_EQ(merged.size(), 2u);
}

// Pairs are split at '*', and keys and values are trimmed. Only the first '=' splits a pair, so
// "b=x=y" gives the value "x=y". Headers and fields are filled at the same index.
TEST(HttpHeaders, KeyValuePairsParseIntoHeadersAndFields) {
    std::thread([] {
        HtpHeaderList headers;
        HtpFormFieldList fields;
        EXPECT_TRUE(INT_ParseKeyValuePairs(" a = 1 * b=x=y ", &headers, &fields));
        ASSERT_EQ(headers.size(), 2u);
        EXPECT_EQ(headers[0].name, u"a");
        EXPECT_EQ(headers[0].value, u"1");
        EXPECT_EQ(headers[1].value, u"x=y");
        EXPECT_EQ(fields[1].name, "b");
        EXPECT_EQ(fields[1].value, "x=y");

        // A blank text succeeds and leaves one empty record.
        EXPECT_TRUE(INT_ParseKeyValuePairs("  ", &headers, nullptr));
        EXPECT_EQ(headers.size(), 1u);

        // The empty piece between "**" fails with error 87. The list keeps one slot per piece, 3
        // here: the pairs parsed before the failure keep their values and the slots after it stay
        // empty.
        EXPECT_FALSE(INT_ParseKeyValuePairs("a=1**b=2", &headers, nullptr));
        EXPECT_EQ(HTP_GetLastError(), 87);
        EXPECT_NE(HTP_GetLastErrorText().find("(URL: Malformed pair (no '='): )"), std::string::npos);
        ASSERT_EQ(headers.size(), 3u);
        EXPECT_EQ(headers[0].value, u"1");
        EXPECT_TRUE(headers[2].name.empty());  // later records stay empty

        // An empty key is refused as well, and the error text quotes the whole pair.
        EXPECT_FALSE(INT_ParseKeyValuePairs("=v", nullptr, &fields));
        EXPECT_NE(HTP_GetLastErrorText().find("Empty key in pair: =v"), std::string::npos);
    }).join();
}

// Copying from a null source empties a list that held two records.
TEST(HttpHeaders, CopyLookupAndSessionHeaders) {
    HtpHeaderList copy(2);
    INT_CopyHeaders(nullptr, copy);
    EXPECT_TRUE(copy.empty());
    const HtpHeaderList source = {{u"A", u"1"}};
    INT_CopyHeaders(&source, copy);
    ASSERT_EQ(copy.size(), 1u);
    EXPECT_EQ(copy[0].value, u"1");

    // Names are compared without regard to case but are not trimmed, so " beta" does not match
    // "beta", and a name that is not found gives an empty string.
    EXPECT_EQ(INT_LookupByName({"Alpha", "beta"}, {"1", "2"}, "BETA"), "2");
    EXPECT_EQ(INT_LookupByName({" beta"}, {"1"}, "beta"), "");
    HTP_AddSessionHeader(1, "X", "y");  // no session exists: nothing happens
}

}  // namespace
}  // namespace mardotel::http
