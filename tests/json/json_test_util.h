// Helpers shared by the JSON library tests.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "json/encoding.h"
#include "json/error_state.h"
#include "json/parser.h"
#include "json/serializer.h"
#include "json/store.h"

namespace mardotel::json::testing {

// The error line without its leading "[MM-DD-YYYY HH:MM:SS] " stamp, nor the
// stamps of earlier lines it quotes, so lines written on either side of a
// second boundary compare equal; fails the test when the leading stamp is
// missing or malformed.
inline std::string LineWithoutStamp() {
    std::string line = WideToUtf8(W_JSON_GetLastError());
    static const std::regex leading(R"(^\[\d\d-\d\d-\d{4} \d\d:\d\d:\d\d\] )");
    static const std::regex any(R"(\[\d\d-\d\d-\d{4} \d\d:\d\d:\d\d\] )");
    if (!std::regex_search(line, leading)) {
        ADD_FAILURE() << "no time stamp in: " << line;
        return line;
    }
    return std::regex_replace(line, any, "");
}

inline std::u16string W(const std::string& utf8) { return Utf8ToWide(utf8); }
inline std::string N(const std::u16string& wide) { return WideToUtf8(wide); }

// Parses UTF-8 text; the compact serialisation, or "<code>: <line>" on failure.
inline std::string RoundTrip(const std::string& json, int layout = 0, int indent = 0) {
    JsonDocHandle h = JSON_ParseA(json);
    if (h == 0) return "ERR " + std::to_string(W_JSON_GetLastErrorCode()) + ": " + LineWithoutStamp();
    std::string out = N(W_JSON_ToString(h, layout, indent));
    W_JSON_FreeHandle(h);
    return out;
}

class JsonTest : public ::testing::Test {
protected:
    void SetUp() override { W_JSON_ResetStore(); }
    void TearDown() override { W_JSON_ResetStore(); }
};

}  // namespace mardotel::json::testing
