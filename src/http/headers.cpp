/*
 * Defines the header and form-field records and the helpers that build, merge, copy, parse and
 * look up their lists, plus a process-wide session registry. Records cut their name and value to
 * fixed widths when constructed, so every list entry stays within those widths whatever text it
 * was given. The merge and parse helpers use a single record with an empty name to stand for
 * "nothing", and the request code never sends such a record. The registry is a vector indexed by
 * session number minus one and is touched only under g_libraryLock.
 */
#include "http/headers.h"

#include <mutex>

#include "base/text.h"
#include "http/detail/headers_detail.h"
#include "http/detail/state.h"
#include "http/text_convert.h"
#include "http/thread_state.h"

namespace mardotel::http {

namespace {

// The registry's lock is the library's one process-wide lock.
struct SessionEntry {
    // Only slots marked in use accept headers; HTP_AddSessionHeader ignores a slot left false.
    bool inUse = false;
    std::vector<HtpHeaderRecord> headers;
};
std::mutex g_libraryLock;
std::vector<SessionEntry> g_sessions;  // index 0 is session 1

}  // namespace

// Cuts to 255 and 1023 UTF-16 units, so a 2000-unit value keeps its first 1023.
HtpHeaderRecord::HtpHeaderRecord(std::u16string n, std::u16string v)
    : name(std::move(n).substr(0, kHeaderNameUnits)), value(std::move(v).substr(0, kHeaderValueUnits)) {}

// Cuts by bytes, not characters: 256 for the name and 1024 for the value.
HtpFormField::HtpFormField(std::string n, std::string v)
    : name(std::move(n).substr(0, kFormNameBytes)), value(std::move(v).substr(0, kFormValueBytes)) {}

void HTP_BuildJsonHeaders(HtpHeaderList& headers, const std::string& bearerToken, const std::string& contentType) {
    std::string type(base::TrimBlanks(contentType));
    if (type.empty()) type = "application/json";
    // The list is cleared only after the type is worked out, and Content-Type is always the first
    // record.
    headers.clear();
    headers.emplace_back(u"Content-Type", Utf8ToUtf16(type));
    const std::string token(base::TrimBlanks(bearerToken));
    if (!token.empty()) headers.emplace_back(u"Authorization", Utf8ToUtf16("Bearer " + token));
}

void INT_MergeHeaders(const HtpHeaderList& defaults, const HtpHeaderList* callers, HtpHeaderList& merged) {
    // With nothing to merge, the result is a single empty-named record rather than an empty list.
    merged.assign(1, HtpHeaderRecord());
    const std::size_t callerCount = callers ? callers->size() : 0;
    if (defaults.empty() && callerCount == 0) return;
    merged.clear();
    // The caller's records come first and win. A default is appended only if no merged record has
    // the same name after trimming and ASCII upper-casing, so a caller's "content-type "
    // suppresses the default Content-Type while a default Expect is still added. Defaults already
    // appended count as well, so a repeated default is added once.
    if (callers) merged = *callers;
    for (const auto& def : defaults) {
        const std::u16string key = base::UpperAscii(base::TrimBlanks(def.name));
        bool present = false;
        for (const auto& rec : merged)
            if (base::UpperAscii(base::TrimBlanks(rec.name)) == key) present = true;
        if (!present) merged.push_back(def);
    }
}

bool INT_ParseKeyValuePairs(const std::string& text, HtpHeaderList* headers, HtpFormFieldList* fields) {
    // Blank input counts as success and yields one empty record in each requested list.
    if (base::TrimBlanks(text).empty()) {
        if (headers) headers->assign(1, HtpHeaderRecord());
        if (fields) fields->assign(1, HtpFormField());
        return true;
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Splits on every '*' and keeps empty segments. "a=1*b=2" gives two parts, while a trailing
    // '*' gives an empty part that fails below.
    for (;;) {
        const auto star = text.find('*', start);
        parts.push_back(text.substr(start, star == std::string::npos ? std::string::npos : star - start));
        if (star == std::string::npos) break;
        start = star + 1;
    }
    // Both lists are sized before any pair is checked. On failure, the records before the bad pair
    // stay filled and the rest stay empty.
    if (headers) headers->assign(parts.size(), HtpHeaderRecord());
    if (fields) fields->assign(parts.size(), HtpFormField());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string part(base::TrimBlanks(parts[i]));
        const auto eq = part.find('=');
        std::string failure;
        if (eq == std::string::npos) failure = "Malformed pair (no '='): " + part;
        // Only the first '=' splits, so "k=a=b" yields key "k" and value "a=b". An empty value is
        // allowed; an empty key is not.
        const std::string key(eq == std::string::npos ? std::string_view() : base::TrimBlanks(std::string_view(part).substr(0, eq)));
        if (failure.empty() && key.empty()) failure = "Empty key in pair: " + part;
        if (!failure.empty()) {
            HTP_SetError("INT_ParseKeyValuePairs", 87, failure, "");
            return false;
        }
        const std::string value(base::TrimBlanks(part.substr(eq + 1)));
        if (headers) (*headers)[i] = HtpHeaderRecord(Utf8ToUtf16(key), Utf8ToUtf16(value));
        if (fields) (*fields)[i] = HtpFormField(key, value);
    }
    return true;
}

void INT_CopyHeaders(const HtpHeaderList* source, HtpHeaderList& copy) {
    copy.clear();
    // A null or empty source leaves an empty copy.
    if (source && !source->empty()) copy = *source;
}

std::string INT_LookupByName(const std::vector<std::string>& names, const std::vector<std::string>& values,
                             const std::string& name) {
    // Matches the first name that is equal ignoring ASCII case. If there is no match, or the match
    // has no value at its index, the result is an empty string.
    const std::string wanted = base::UpperAscii(name);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (base::UpperAscii(names[i]) == wanted) return i < values.size() ? values[i] : std::string();
    return {};
}

void HTP_AddSessionHeader(std::int32_t session, const std::string& name, const std::string& value) {
    // Initialization runs before the session check, so even an invalid session number triggers it.
    HTP_EnsureInitialized();
    if (session <= 0) return;
    std::lock_guard<std::mutex> lock(g_libraryLock);
    // Session numbers start at 1. A number past the end of the registry, or one naming a slot not
    // in use, is silently ignored.
    const auto index = static_cast<std::size_t>(session - 1);
    if (index >= g_sessions.size() || !g_sessions[index].inUse) return;
    g_sessions[index].headers.emplace_back(Utf8ToUtf16(name), Utf8ToUtf16(value));
}

}  // namespace mardotel::http
