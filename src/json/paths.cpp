/*
 * Turns a path text into three parallel segment arrays (kind, key, index) and walks a document's
 * nodes along them. A path whose first unit is "/" is read as a pointer: it is split at "/", each
 * token is decoded for "~1" and "~0", and a token becomes an index when it is all digits with no
 * leading zero. Any other path is split at dots outside brackets, and each part yields a key
 * segment plus one index segment per bracket. INT_ParseUniversalPath_Parallel drives these steps
 * and empties the arrays on any failure. INT_CachePathSegments keeps the last parse in the calling
 * thread's state, and W_JSON_FindNodeByPath walks that cache in place after refreshing it, so the
 * cache must be filled before the walk reads it.
 */
#include "json/paths.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>

#include "json/detail/json_util.h"
#include "json/detail/path_steps.h"
#include "json/text_rules.h"

namespace mardotel::json {

namespace {

using detail::Narrow;
using detail::Store;
using detail::StoreData;
using detail::TrimBlanks;

// Segment arrays start with this many slots and grow by this many whenever a store finds them
// full; for example, storing the 11th segment grows 10 slots to 20.
constexpr std::int32_t kGrowth = 10;
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// A whole double as decimal digits, "-" first when negative.
std::string WholeText(double value) {
    // Below 9e18 the magnitude fits in int64, so the cast is exact for a whole value. Larger
    // values go through "%.0f", which prints every integral digit; the largest double has 309
    // digits, which fits the buffer.
    if (std::fabs(value) < 9.0e18) return PlainNumber(static_cast<std::int64_t>(value));
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.0f", value);
    return buf;
}

// A non-negative value gets a leading space where the sign would stand, so 5 gives " 5" and -5
// gives "-5".
std::string WholeSignedField(double value) { return value < 0 ? WholeText(value) : " " + WholeText(value); }

// Every failure path calls this, so callers never see a partly filled set of segments.
void ClearSegments(std::vector<std::int32_t>& kinds, std::vector<std::u16string>& keys,
                   std::vector<std::int32_t>& indexes, std::int32_t& count) {
    count = 0;
    kinds.clear();
    keys.clear();
    indexes.clear();
}

// Splits a dot-form path at every "." that stands outside brackets, so an
// index such as [1.5] stays whole; otherwise as SplitWideToArray with ".".
void SplitDotParts(std::u16string_view path, std::vector<std::u16string>& parts) {
    parts.clear();
    std::size_t start = 0;
    bool inBracket = false;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char16_t c = path[i];
        if (c == u'[') {
            inBracket = true;
        } else if (c == u']') {
            inBracket = false;
        } else if (c == u'.' && !inBracket) {
            parts.emplace_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    // An empty part after a final dot is dropped. Empty parts between dots are kept but store no
    // segments later, so "a..b" resolves like "a.b". A "[" with no "]" stops all later dots from
    // splitting.
    if (start < path.size()) parts.emplace_back(path.substr(start));
}

}  // namespace

// Empty text gives no pieces, and an empty delimiter gives the whole text as one piece. A leading
// delimiter yields an empty first piece, but a trailing one adds nothing: "a//b/" split at "/"
// gives "a", "", "b".
void SplitWideToArray(std::u16string_view text, std::u16string_view delimiter, std::vector<std::u16string>& pieces) {
    pieces.clear();
    if (text.empty()) return;
    if (delimiter.empty()) {
        pieces.emplace_back(text);
        return;
    }
    std::size_t start = 0;
    for (std::size_t at = text.find(delimiter); at != std::u16string_view::npos; at = text.find(delimiter, start)) {
        pieces.emplace_back(text.substr(start, at - start));
        start = at + delimiter.size();
    }
    if (start < text.size()) pieces.emplace_back(text.substr(start));
}

// ---------------------------------------------------------------- parse steps

bool INT_ValidatePathInput(std::u16string_view path) {
    // A path made only of blanks fails here with kJsonEmptyPath, before any split.
    if (!TrimBlanks(path).empty()) return true;
    JSON_SetError("INT_ValidatePathInput", "JSON path input cannot be empty or whitespace.", kJsonEmptyPath);
    return false;
}

bool INT_DetectAndSplitPath(std::u16string_view path, bool& pointer, std::vector<std::u16string>& tokens) {
    tokens.clear();
    // Pointer form depends on the untrimmed first unit, so " /a" is read as a dot path with the
    // key " /a".
    pointer = !path.empty() && path.front() == u'/';
    if (pointer) {
        // "/" alone leaves no tokens, which INT_FinalizeArrays accepts only for exactly "/". "/a/"
        // yields the single token "a".
        if (path.size() > 1) SplitWideToArray(path.substr(1), u"/", tokens);
    } else {
        SplitDotParts(path, tokens);
    }
    return true;
}

std::int32_t INT_DecodePointerToken(std::u16string_view token, bool& isIndex, std::u16string& key,
                                    std::int32_t& index) {
    std::u16string decoded;
    decoded.reserve(token.size());
    // "~1" first, then "~0": "~01" is "~1", not "/".
    for (std::size_t i = 0; i < token.size(); ++i) {
        if (token[i] == u'~' && i + 1 < token.size() && token[i + 1] == u'1') {
            decoded += u'/';
            ++i;
        } else {
            decoded += token[i];
        }
    }
    std::u16string out;
    out.reserve(decoded.size());
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        if (decoded[i] == u'~' && i + 1 < decoded.size() && decoded[i + 1] == u'0') {
            out += u'~';
            ++i;
        } else {
            out += decoded[i];
        }
    }
    // An all-digit token becomes an index only when it is "0" or has no leading zero, so "01"
    // stays the key "01". An empty token becomes the empty key.
    bool digits = !out.empty();
    for (char16_t c : out)
        if (c < u'0' || c > u'9') digits = false;
    if (digits && (out.size() == 1 || out.front() != u'0')) {
        isIndex = true;
        key.clear();
        // An index beyond the 32-bit range can name no element; -1 makes the
        // lookup report it as out of range.
        std::int64_t v = 0;
        for (char16_t c : out) {
            // For example, "2147483648" passes kInt32Max at its last digit and turns into -1.
            v = v * 10 + (c - u'0');
            if (v > kInt32Max) {
                v = -1;
                break;
            }
        }
        index = static_cast<std::int32_t>(v);
    } else {
        isIndex = false;
        key = std::move(out);
        index = -1;
    }
    // The result is always 1, and the caller ignores it.
    return 1;
}

// count is the number of used slots; the arrays may be longer than count until INT_FinalizeArrays
// trims them. All three arrays grow together by growth, so they keep the same length.
bool INT_StoreSegment(std::vector<std::int32_t>& kinds, std::vector<std::u16string>& keys,
                      std::vector<std::int32_t>& indexes, std::int32_t& count, std::int32_t growth,
                      std::int32_t kind, std::u16string_view key, std::int32_t index) {
    static constexpr std::string_view kCtx = "INT_StoreSegment";
    const std::int32_t n = count + 1;
    if (n > static_cast<std::int32_t>(kinds.size())) {
        const std::size_t want = kinds.size() + static_cast<std::size_t>(growth);
        try {
            kinds.resize(want);
            keys.resize(want);
            indexes.resize(want);
        } catch (const std::bad_alloc&) {
            JSON_SetError(kCtx, "REDIM PRESERVE failed during segment storage. Error: out of memory",
                          kJsonAllocation);
            return false;
        }
        // If this length check fails, count and the stored slots are left unchanged.
        if (keys.size() != want || indexes.size() != want) {
            JSON_SetError(kCtx,
                          "Segment array resize verification failed. Expected size " +
                              SignedField(static_cast<std::int64_t>(want)) + ", got " +
                              SignedField(static_cast<std::int64_t>(keys.size())) + ".",
                          kJsonAllocation);
            return false;
        }
    }
    count = n;
    // The new segment goes into slot n-1, which is the first unused slot.
    kinds[n - 1] = kind;
    keys[n - 1].assign(key);
    indexes[n - 1] = index;
    return true;
}

// Walks one dot part from left to right. "a[2][0]" stores the key "a", then the indexes 2 and 0;
// "[1]b" stores the index 1, then the key "b". An empty part stores nothing and succeeds.
bool INT_ProcessDotBracketSegment(std::u16string_view part, std::vector<std::int32_t>& kinds,
                                  std::vector<std::u16string>& keys, std::vector<std::int32_t>& indexes,
                                  std::int32_t& count, std::int32_t growth) {
    static constexpr std::string_view kCtx = "INT_ProcessDotBracketSegment";
    std::u16string_view r = part;
    while (!r.empty()) {
        std::size_t open = r.find(u'[');
        if (open == std::u16string_view::npos) {
            return INT_StoreSegment(kinds, keys, indexes, count, growth, kPathKey, r, -1);
        }
        if (open > 0 && !INT_StoreSegment(kinds, keys, indexes, count, growth, kPathKey, r.substr(0, open), -1))
            return false;
        r = r.substr(open);
        std::size_t close = r.find(u']');
        if (close == std::u16string_view::npos) {
            JSON_SetError(kCtx, "Malformed bracket structure in segment: '" + Narrow(part) + "'", kJsonSyntax);
            return false;
        }
        std::u16string_view text = r.substr(1, close - 1);
        if (text.empty()) {
            JSON_SetError(kCtx, "Empty array index '[]' encountered in segment: '" + Narrow(part) + "'",
                          kJsonSyntax);
            return false;
        }
        // This accepts JSON number text, so "1.5" and "1e2" pass as well as plain digits.
        if (!INT_IsValidJsonNumber(text)) {
            JSON_SetError(kCtx,
                          "Non-numeric array index found: '[" + Narrow(text) + "]' in segment: '" + Narrow(part) +
                              "'",
                          kJsonSyntax);
            return false;
        }
        const std::string number = Narrow(TrimBlanks(text));
        // Rounds halves to the even neighbour (the default rounding mode).
        const double value = std::nearbyint(std::strtod(number.c_str(), nullptr));
        // "-0.4" rounds to negative zero, which is not below 0, so it is stored as index 0.
        if (value < 0) {
            JSON_SetError(kCtx,
                          "Negative array index found: '[" + WholeSignedField(value) + "]' in segment: '" +
                              Narrow(part) + "'",
                          kJsonIndexOutOfRange);
            return false;
        }
        // "1e400" parses to infinity and is rejected here as too large.
        if (!(value <= kInt32Max)) {
            JSON_SetError(kCtx,
                          "Array index too large found: '[" + WholeSignedField(value) + "]' in segment: '" +
                              Narrow(part) + "'",
                          kJsonIndexOutOfRange);
            return false;
        }
        if (!INT_StoreSegment(kinds, keys, indexes, count, growth, kPathIndex, u"", static_cast<std::int32_t>(value)))
            return false;
        r = r.substr(close + 1);
    }
    return true;
}

bool INT_FinalizeArrays(std::u16string_view path, std::vector<std::int32_t>& kinds, std::vector<std::u16string>& keys,
                        std::vector<std::int32_t>& indexes, std::int32_t& count) {
    // Only "/" may parse to zero segments. A dot path such as "." gives one empty part, stores
    // nothing, and fails here.
    if (count == 0 && path != u"/") {
        JSON_SetError("INT_FinalizeArrays",
                      "Internal Error: Zero path segments were generated for a non-root path: '" + Narrow(path) + "'.",
                      kJsonSyntax);
        return false;
    }
    // Trims the arrays from their grown capacity to the used count, so their sizes equal the count
    // afterward.
    kinds.resize(static_cast<std::size_t>(count));
    keys.resize(static_cast<std::size_t>(count));
    indexes.resize(static_cast<std::size_t>(count));
    return true;
}

bool INT_ParseUniversalPath_Parallel(std::u16string_view path, std::vector<std::int32_t>& kinds,
                                     std::vector<std::u16string>& keys, std::vector<std::int32_t>& indexes,
                                     std::int32_t& count) {
    count = 0;
    try {
        // Each parse starts over at kGrowth slots, discarding whatever the arrays held before.
        kinds.assign(kGrowth, 0);
        keys.assign(kGrowth, std::u16string());
        indexes.assign(kGrowth, 0);
    } catch (const std::bad_alloc&) {
        ClearSegments(kinds, keys, indexes, count);
        JSON_SetError("INT_ParseUniversalPath_Parallel", "Failed initial allocation of segment arrays.",
                      kJsonAllocation);
        return false;
    }
    bool ok = INT_ValidatePathInput(path);
    bool pointer = false;
    std::vector<std::u16string> tokens;
    if (ok) ok = INT_DetectAndSplitPath(path, pointer, tokens);
    for (std::size_t i = 0; ok && i < tokens.size(); ++i) {
        if (pointer) {
            bool isIndex = false;
            std::u16string key;
            std::int32_t index = -1;
            // A pointer token cannot fail to decode, so only the store below can stop the loop.
            INT_DecodePointerToken(tokens[i], isIndex, key, index);
            ok = INT_StoreSegment(kinds, keys, indexes, count, kGrowth, isIndex ? kPathIndex : kPathKey, key, index);
        } else {
            ok = INT_ProcessDotBracketSegment(tokens[i], kinds, keys, indexes, count, kGrowth);
        }
    }
    if (ok) ok = INT_FinalizeArrays(path, kinds, keys, indexes, count);
    if (!ok) ClearSegments(kinds, keys, indexes, count);
    return ok;
}

// ---------------------------------------------------------------- cache

void INT_CachePathSegments(std::u16string_view path) {
    JsonThreadState& t = ThreadState();
    // Only "/" parses to no segments, so an empty cache under any other text
    // (the thread's initial "|") is no parse and must not be taken as one.
    if (path == t.cachedPath && (t.cachedSegmentCount > 0 || path == u"/")) return;
    // The path is recorded before parsing and cleared again on failure, so the same text is parsed
    // again on the next call.
    t.cachedPath.assign(path);
    t.cachedSegmentCount = 0;
    if (!INT_ParseUniversalPath_Parallel(path, t.cachedSegmentKinds, t.cachedSegmentTexts, t.cachedSegmentIndexes,
                                         t.cachedSegmentCount)) {
        t.cachedSegmentCount = 0;
        t.cachedPath.clear();
    }
}

// On success the arrays hold copies of the used cache slots and the result is 1. A cached "/" also
// returns 1, with no segments; any other empty cache returns 0.
std::int32_t W_JSON_GetCachedSegments(std::vector<std::int32_t>& kinds, std::vector<std::u16string>& keys,
                                      std::vector<std::int32_t>& indexes, std::int32_t& count) {
    ClearSegments(kinds, keys, indexes, count);
    const JsonThreadState& t = ThreadState();
    if (t.cachedSegmentCount <= 0) return t.cachedPath == u"/" ? 1 : 0;
    const auto n = static_cast<std::size_t>(t.cachedSegmentCount);
    try {
        kinds.assign(t.cachedSegmentKinds.begin(), t.cachedSegmentKinds.begin() + n);
        keys.assign(t.cachedSegmentTexts.begin(), t.cachedSegmentTexts.begin() + n);
        indexes.assign(t.cachedSegmentIndexes.begin(), t.cachedSegmentIndexes.begin() + n);
    } catch (const std::bad_alloc&) {
        ClearSegments(kinds, keys, indexes, count);
        JSON_SetError("W_JSON_GetCachedSegments", "REDIM failed while copying cached segments. Error: out of memory",
                      kJsonAllocation);
        return 0;
    }
    count = t.cachedSegmentCount;
    return 1;
}

// ---------------------------------------------------------------- lookup

JsonNodeId W_JSON_FindNodeByPath(JsonDocHandle handle, std::u16string_view path) {
    static constexpr std::string_view kCtx = "W_JSON_FindNodeByPath";
    detail::ClearCode(kCtx);
    JsonNodeId node = W_JSON_Node_GetRootNode(handle);
    if (node == 0) return 0;
    // A blank path or "/" yields the root without touching the path cache and without setting an
    // error.
    if (TrimBlanks(path).empty() || path == u"/") return node;

    INT_CachePathSegments(path);
    // The walk reads the cached segments in place; nothing below changes them.
    const JsonThreadState& t = ThreadState();
    // A failed parse has already recorded its error, and the cache was cleared.
    if (t.cachedSegmentCount <= 0) return 0;

    const StoreData& s = Store();
    for (std::int32_t i = 0; i < t.cachedSegmentCount; ++i) {
        // Liveness is checked before each step reads the node's type, so a dead node never has its
        // type read.
        if (!s.IsLive(node)) {
            JSON_SetError(kCtx, "Path traversal failed at an invalid intermediate node.", kJsonNotFound);
            return 0;
        }
        const std::int32_t type = s.nodes[node].type;
        if (t.cachedSegmentKinds[i] == kPathKey) {
            const std::u16string& key = t.cachedSegmentTexts[i];
            if (type != kJsonObject) {
                JSON_SetError(kCtx, "Path attempted object key '" + Narrow(key) + "' on a non-object node.",
                              kJsonWrongType);
                return 0;
            }
            TreeHandle tree = JSON_ObjTree_GetHandle(node);
            // These early returns of 0 set no error in this function.
            if (tree == 0) return 0;
            node = JSON_ObjTree_FindNodeID(tree, key);
            if (node == 0) return 0;
        } else {
            const std::int32_t index = t.cachedSegmentIndexes[i];
            if (type != kJsonArray) {
                JSON_SetError(kCtx, "Path attempted array index on a non-array node.", kJsonWrongType);
                return 0;
            }
            // The bound comes from ElementCount; the list check below also guards against a list
            // that is shorter than that count.
            if (index < 0 || index >= s.nodes.ElementCount(node)) {
                JSON_SetError(kCtx, "Array index " + PlainNumber(index) + " is out of range.",
                              kJsonIndexOutOfRange);
                return 0;
            }
            const detail::IdList& list = s.nodes.List(node);
            if (!s.nodes[node].hasList || static_cast<std::size_t>(index) >= list.size()) {
                JSON_SetError(kCtx, "Path traversal failed at an invalid intermediate node.", kJsonNotFound);
                return 0;
            }
            node = list[static_cast<std::size_t>(index)];
        }
    }
    // The last step may land on a node that is no longer live, such as an object member or list
    // entry naming a removed node; that case is reported with kJsonInvalidNode.
    if (!s.IsLive(node)) {
        JSON_SetError(kCtx, "Path resolved to an invalid final node.", kJsonInvalidNode);
        return 0;
    }
    return node;
}

}  // namespace mardotel::json
