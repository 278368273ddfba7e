// The endpoint profile record: its zero state before any reset, the defaults
// a reset gives, the setters' refusals and cuts, and validation.
#include "model_clients/endpoint_profile.h"

#include <gtest/gtest.h>

#include "model_clients/detail/endpoint_profile_state.h"
#include "model_clients/endpoint_options.h"

namespace mardotel::model_clients {
namespace {

// Zeroes the profile through the detail helper, so this test sees the state before any reset and
// not the defaults. Every test here starts by zeroing or resetting, because all of them read and
// write the same profile.
TEST(EndpointProfile, NeverResetProfileIsZeroAndFailsEverySendWithoutTouchingLastError) {
    detail::ZeroEndpointProfile();
    EXPECT_EQ(GetEndpointEnabled(), 0);
    EXPECT_EQ(GetEndpointProvider(), "");
    EXPECT_EQ(GetEndpointModel(), "");
    EXPECT_EQ(GetEndpointBaseUrl(), "");
    EXPECT_EQ(GetEndpointTimeoutMs(), 0);
    EXPECT_EQ(GetEndpointProfileMaxTokens(), 0);

    // The setter stores the text with an "EndpointOption: " prefix. The disabled send below
    // reports its failure only in the result JSON and leaves this line as it was.
    SetEndpointLastError("earlier");
    std::string result;
    EXPECT_EQ(EndpointOption_SendRequest("{\"x\":1}", result), 0);
    // Members come in key order. The endpoint is empty because no base URL is set, and status_code
    // is 0 because no request was made.
    EXPECT_EQ(result,
              "{\"endpoint\":\"\",\"error\":\"provider/model/base-url is not configured\","
              "\"error_hint\":\"endpoint option is disabled\",\"model\":\"\",\"provider\":\"\","
              "\"status\":\"fail\",\"status_code\":0}");
    EXPECT_EQ(GetEndpointLastError(), "EndpointOption: earlier");
}

TEST(EndpointProfile, ResetGivesTheDefaultsAndEmptiesTheLastError) {
    detail::ZeroEndpointProfile();
    SetEndpointLastError("old");
    // Init returns 1, fills in the defaults checked below and empties the error set just above.
    EXPECT_EQ(EndpointOption_Init(), 1);
    EXPECT_EQ(GetEndpointEnabled(), 1);
    EXPECT_EQ(GetEndpointProfileName(), "EndpointProfile");
    EXPECT_EQ(GetEndpointProvider(), "lm_studio");
    EXPECT_EQ(GetEndpointModel(), "qwen/qwen3-coder-30b");
    EXPECT_EQ(GetEndpointBaseUrl(), "http://127.0.0.1:1234/v1");
    EXPECT_EQ(GetEndpointApiKey(), "");
    EXPECT_EQ(GetEndpointTimeoutMs(), 720000);
    EXPECT_EQ(GetEndpointProfileMaxTokens(), 2048);
    EXPECT_EQ(GetEndpointExtraHeaders(), "");
    EXPECT_EQ(GetEndpointLastError(), "");
}

TEST(EndpointProfile, TextSettersRefuseBlanksKeepUntrimmedValuesAndCutToTheirWidth) {
    ResetEndpointProfile();
    struct Case {
        std::int32_t (*set)(const std::string&);
        std::string (*get)();
        std::size_t width;
    };
    // A value keeps at most width - 1 bytes. For the name, 74 'x' characters come back as 63.
    const Case cases[] = {
        {SetEndpointProfileName, GetEndpointProfileName, 64},
        {SetEndpointProvider, GetEndpointProvider, 96},
        {SetEndpointModel, GetEndpointModel, 192},
        {SetEndpointBaseUrl, GetEndpointBaseUrl, 512},
    };
    for (const auto& c : cases) {
        const std::string before = c.get();
        ClearEndpointLastError();
        // A value of spaces only counts as blank: the setter returns 0, keeps the earlier value
        // and records the error. The " a " below is stored with its spaces.
        EXPECT_EQ(c.set("   "), 0);
        EXPECT_EQ(c.get(), before);
        EXPECT_EQ(GetEndpointLastError(), "EndpointOption: empty value is not allowed");
        EXPECT_EQ(c.set(" a "), 1);
        EXPECT_EQ(c.get(), " a ");
        EXPECT_EQ(c.set(std::string(c.width + 10, 'x')), 1);
        EXPECT_EQ(c.get(), std::string(c.width - 1, 'x'));
    }
    // A cut never splits a UTF-8 character.
    EXPECT_EQ(SetEndpointProfileName(std::string(62, 'x') + "\xC3\xA9"), 1);
    // 62 'x' plus a two-byte character would be 64 bytes, one past the 63 the name keeps, so the
    // whole character is dropped rather than half of it.
    EXPECT_EQ(GetEndpointProfileName(), std::string(62, 'x'));
}

TEST(EndpointProfile, NumberFlagAndKeySetters) {
    ResetEndpointProfile();
    // Any nonzero flag is stored as 1.
    EXPECT_EQ(SetEndpointEnabled(7), 1);
    EXPECT_EQ(GetEndpointEnabled(), 1);
    SetEndpointEnabled(0);
    EXPECT_EQ(GetEndpointEnabled(), 0);
    SetEndpointTimeoutMs(5);
    EXPECT_EQ(GetEndpointTimeoutMs(), 5);
    // A negative time-out falls back to 720000 ms, and a zero token count below falls back to
    // 2048. Positive values are kept as given.
    SetEndpointTimeoutMs(-1);
    EXPECT_EQ(GetEndpointTimeoutMs(), 720000);
    SetEndpointMaxTokens(0);
    EXPECT_EQ(EndpointOption_GetMaxTokens(), 2048);
    SetEndpointMaxTokens(12);
    EXPECT_EQ(GetEndpointProfileMaxTokens(), 12);

    // A blank key is accepted (returns 1) but still leaves HasEndpointApiKey at 0. A key with
    // surrounding spaces is stored untrimmed.
    EXPECT_EQ(SetEndpointApiKey("  "), 1);
    EXPECT_EQ(HasEndpointApiKey(), 0);
    SetEndpointApiKey(" sk-1 ");
    EXPECT_EQ(HasEndpointApiKey(), 1);
    EXPECT_EQ(GetEndpointApiKey(), " sk-1 ");
    EXPECT_EQ(ClearEndpointApiKey(), 1);
    EXPECT_EQ(GetEndpointApiKey(), "");
    EXPECT_EQ(SetEndpointExtraHeaders(""), 1);

    // The error line keeps 511 bytes including its "EndpointOption: " prefix, so 600 'e'
    // characters are cut to fit.
    SetEndpointLastError(std::string(600, 'e'));
    EXPECT_EQ(GetEndpointLastError().size(), 511u);
    EXPECT_EQ(GetEndpointLastError().rfind("EndpointOption: e", 0), 0u);
}

TEST(EndpointProfile, ValidationNeedsProviderModelAndBaseUrl) {
    // Starts from the zeroed profile, so the base URL is empty and validation fails even with
    // provider and model set. Once the URL is set, the other entry point succeeds and empties the
    // error line.
    detail::ZeroEndpointProfile();
    SetEndpointProvider("p");
    SetEndpointModel("m");
    EXPECT_EQ(ValidateEndpointProfile(), 0);
    EXPECT_EQ(GetEndpointLastError(), "EndpointOption: provider/model/base-url is not configured");
    SetEndpointBaseUrl("http://h");
    EXPECT_EQ(EndpointOption_Validate(), 1);
    EXPECT_EQ(GetEndpointLastError(), "");
}

}  // namespace
}  // namespace mardotel::model_clients
