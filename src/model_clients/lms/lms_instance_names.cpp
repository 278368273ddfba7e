/*
 * Splits, builds and compares local instance names of the form key or key:n.
 * LMS_SplitInstanceSuffix does the parsing the other three rely on. LMS_IsSameSelection also uses
 * LMS_ParseProviderPrefix to tell a provider-prefixed request from a local one.
 */
#include "model_clients/lms/lms_instance_names.h"

#include <climits>

#include "model_clients/detail/endpoint_text.h"
#include "model_clients/lms/lms_server_urls.h"

namespace mardotel::model_clients {

std::int32_t LMS_SplitInstanceSuffix(const std::string& text, std::string& base, std::int32_t& number) {
    base.clear();
    number = 0;
    std::string t = detail::TrimSpaces(text);
    if (t.empty()) return 0;
    // Brackets are removed only around more than two characters; "[]" is kept and then fails for
    // lack of a colon.
    if (t.size() > 2 && t.front() == '[' && t.back() == ']') t = t.substr(1, t.size() - 2);
    // The last colon is used, so "a:b:3" splits into base "a:b" and 3, and a leading colon or a
    // bare trailing one fails.
    const auto colon = t.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= t.size()) return 0;
    long long value = 0;
    for (std::size_t i = colon + 1; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return 0;
        value = value * 10 + (t[i] - '0');
        if (value > INT_MAX) return 0;  // no instance number is that large
    }
    const std::string head = detail::TrimSpaces(t.substr(0, colon));
    // A zero suffix is no instance: "qwen:0" returns 0, with base and number left cleared.
    if (value <= 0 || head.empty()) return 0;
    base = head;
    number = static_cast<std::int32_t>(value);
    return 1;
}

std::string LMS_MakeInstanceName(const std::string& modelKey, std::int32_t n) {
    const std::string key = detail::TrimSpaces(modelKey);
    if (key.empty()) return {};
    // An n of 1 or less gives the plain key: ("qwen", 1) gives "qwen" and ("qwen", 2) gives
    // "qwen:2".
    return n > 1 ? key + ":" + std::to_string(n) : key;
}

std::string LMS_StripInstanceSuffix(const std::string& text) {
    const std::string t = detail::TrimSpaces(text);
    if (t.empty()) return {};
    std::string base;
    std::int32_t number = 0;
    // Text without a valid suffix comes back trimmed; "qwen:x" stays "qwen:x".
    return LMS_SplitInstanceSuffix(t, base, number) ? base : t;
}

std::int32_t LMS_IsSameSelection(const std::string& request1, const std::string& request2) {
    const std::string r1 = detail::TrimSpaces(request1);
    const std::string r2 = detail::TrimSpaces(request2);
    if (r1.empty() || r2.empty()) return 0;
    std::string p1, m1, p2, m2;
    // A request without a provider prefix is treated as local, with the whole text as its model.
    if (!LMS_ParseProviderPrefix(r1, p1, m1)) {
        p1 = "local";
        m1 = r1;
    }
    if (!LMS_ParseProviderPrefix(r2, p2, m2)) {
        p2 = "local";
        m2 = r2;
    }
    if (detail::LowerAscii(detail::TrimSpaces(p1)) != detail::LowerAscii(detail::TrimSpaces(p2))) return 0;
    // Non-local models compare as whole strings without case, suffix included.
    if (p1 != "local") return detail::SameNoCase(m1, m2) ? 1 : 0;
    std::string b1, b2;
    std::int32_t n1 = 0, n2 = 0;
    // A missing suffix counts as instance 1: "qwen" and "QWEN:1" match, while "qwen" and "qwen:2"
    // do not.
    if (!LMS_SplitInstanceSuffix(m1, b1, n1)) {
        b1 = m1;
        n1 = 1;
    }
    if (!LMS_SplitInstanceSuffix(m2, b2, n2)) {
        b2 = m2;
        n2 = 1;
    }
    return detail::SameNoCase(b1, b2) && n1 == n2 ? 1 : 0;
}

}  // namespace mardotel::model_clients
