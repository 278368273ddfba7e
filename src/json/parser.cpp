#include "json/parser.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "json/detail/http_bridge.h"
#include "json/detail/member_collector.h"
#include "json/detail/parse_utf8.h"
#include "json/detail/simd_text.h"
#include "json/detail/store_data.h"
#include "json/detail/store_steps.h"
#include "json/detail/utf.h"
#include "json/error_state.h"
#include "json/text_rules.h"
#include "json/detail/trim.h"

namespace mardotel::json {

namespace {

using detail::TrimBlanks;

using detail::Store;

inline bool IsWs(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }
inline bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
inline char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

std::string Char(char16_t c) { return detail::Utf16ToUtf8(std::u16string_view(&c, 1)); }
std::string Narrow(std::u16string_view s) { return detail::Utf16ToUtf8(s); }
std::string LastLine() { return Narrow(ThreadState().errorLine); }
// Messages count positions from 1.
std::string Pos(std::size_t p) { return SignedField(static_cast<std::int64_t>(p) + 1); }

bool NoCodeYet() { return W_JSON_GetLastErrorCode() == 0; }

bool MatchesLower(std::u16string_view t, std::size_t p, std::u16string_view word) {  // t: the whole text
    if (t.size() - p < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (Lower(t[p + i]) != word[i]) return false;
    return true;
}

std::optional<std::u16string> INT_GetEffectiveJsonInput(std::optional<std::u16string> text) {
    static constexpr std::string_view kCtx = "INT_GetEffectiveJsonInput";
    if (text) return text;
    std::u16string body = detail::HtpGetWResult();
    if (body.empty()) {
        JSON_SetError(kCtx, "Fallback function (HTP_GetWResult) returned an empty string.", kJsonBadArgument);
        return std::nullopt;
    }
    if (body.compare(0, 7, u"\"Error:") == 0) {
        JSON_SetError(kCtx, "Fallback function (HTP_GetWResult) returned an error message string.",
                      kJsonBadArgument);
        return std::nullopt;
    }
    return body;
}

// Prepares the n units at t in place: NULs removed, no-break spaces made
// blanks, a leading byte-order mark dropped, blanks trimmed at both ends. The
// prepared text is the `length` units from `start`; false when it is empty.
// `clean`: the caller knows the text holds neither NUL nor no-break space.
bool INT_PrepareJsonText(char16_t* t, std::size_t n, bool clean, std::size_t& start, std::size_t& length) {
    if (!clean && detail::FindNulOrNoBreak(t, n) != n) {
        n = static_cast<std::size_t>(std::remove(t, t + n, u'\0') - t);
        std::replace(t, t + n, u'\u00A0', u' ');
    }
    std::u16string_view v(t, n);
    std::size_t b = 0;
    if (!v.empty() && (v[0] == 0xFEFF || v[0] == 0xFFFE)) b = 1;
    std::size_t e = v.find_last_not_of(u' ');
    if (e == std::u16string_view::npos || e < b) return false;
    b = v.find_first_not_of(u' ', b);
    start = b;
    length = e + 1 - b;
    return true;
}

// One parse over a prepared text, which lies in a region of the store's text
// arena: the texts the parse reads without escapes become parts of that
// region instead of copies. Positions are 0-based here.
class Parser {
public:
    Parser(detail::TextRef region, std::size_t start, std::size_t length)
        : region_(region),
          owner_(Store().texts.OwnerOf(region)),
          base_(Store().texts.Data(region)),
          t_(base_ + start),
          n_(length) {}

    JsonNodeId ParseRoot() {
        std::size_t p = 0;
        if (!CheckForValidStart(p)) return 0;
        JsonNodeId root = ParseValue(p, -1);
        if (root == 0) return 0;
        SkipWhitespace(p);
        if (p < n_) {
            JSON_SetError("INT_ParseJsonRoot",
                          "Unexpected trailing characters found after JSON value starting near position " + Pos(p),
                          kJsonSyntax);
            Free(root);
            return 0;
        }
        return root;
    }

private:
    void SkipWhitespace(std::size_t& p) const {
        if (p >= n_ || !IsWs(t_[p])) return;  // the usual case: no blank at all
        ++p;
        p += detail::BlankUnitBlocks(t_ + p, n_ - p);
        while (p < n_ && IsWs(t_[p])) ++p;
    }

    bool CheckForValidStart(std::size_t& p) {
        static constexpr std::string_view kCtx = "W_JSON_CheckForValidStart";
        SkipWhitespace(p);
        if (p >= n_) {
            JSON_SetError(kCtx, "Unexpected EOF after skipping whitespace.", kJsonSyntax);
            return false;
        }
        char16_t c = t_[p];
        if (c == u'{' || c == u'[' || c == u'"' || c == u't' || c == u'f' || c == u'n' || c == u'-' || IsDigit(c))
            return true;
        JSON_SetError(kCtx, "Invalid JSON start character '" + Char(c) + "' found at position " + Pos(p), kJsonSyntax);
        return false;
    }

    JsonNodeId ParseValue(std::size_t& p, JsonNodeId parent) {
        static constexpr std::string_view kCtx = "W_JSON_ParseValue";
        SkipWhitespace(p);
        if (p >= n_) {  // callers check this; kept so no path reads past the end
            JSON_SetError(kCtx, "Unexpected EOF after skipping whitespace.", kJsonSyntax);
            return 0;
        }
        char16_t c = t_[p];
        switch (c) {
            case u'{': return ParseObject(p, parent);
            case u'[': return ParseArray(p, parent);
            case u'"': return ParseText(p, parent);
            case u't':
            case u'f': return ParseBoolean(p, parent);
            case u'n': return ParseNull(p, parent);
            default:
                if (c == u'-' || IsDigit(c)) return ParseNumber(p, parent);
        }
        JSON_SetError(kCtx,
                      "Unexpected character '" + Char(c) + "' found when expecting start of value at position " +
                          Pos(p),
                      kJsonSyntax);
        return 0;
    }

    // Scans the literal whose opening quote is at p; on success `raw` views
    // the undecoded content and p is after the closing quote.
    bool ParseStringRaw(std::size_t& p, std::u16string_view& raw, bool& hasEscape) {
        const std::size_t open = p;
        std::size_t i = p + 1;
        hasEscape = false;
        const char16_t* d = t_;
        while (i < n_) {
            i += detail::UnitsBeforeQuoteOrBackslash(d + i, n_ - i);
            if (i >= n_) break;
            char16_t c = d[i];
            if (c == u'"') {
                raw = std::u16string_view(d + open + 1, i - open - 1);
                p = i + 1;
                return true;
            }
            if (c == u'\\') {
                hasEscape = true;
                i += 2;
                continue;
            }
            ++i;
        }
        JSON_SetError("W_JSON_ParseStringRaw", "Unterminated string literal starting near position " + Pos(open),
                      kJsonSyntax);
        return false;
    }

    static std::u16string Decode(std::u16string_view raw, bool hasEscape) {
        if (!hasEscape) return std::u16string(raw);
        std::u16string out;
        AppendUnescaped(raw, out);
        return out;
    }

    std::u16string_view Text() const { return {t_, n_}; }

    // The parts of the region are counted in one step, before anything is
    // released (a release must find its block's count complete) and when the
    // parse ends.
    detail::TextRef PartOf(std::u16string_view text) {
        uncounted_ += text.size();
        return detail::TextArena::PartUncounted(region_, OffsetOf(text), text.size());
    }

public:
    void CountParts() {
        if (uncounted_ == 0) return;
        Store().texts.CountUnits(owner_, uncounted_);
        uncounted_ = 0;
    }

private:
    void Free(JsonNodeId id) {
        CountParts();
        W_JSON_Node_Free(id);
    }

    // Where a view of the text starts in the region.
    std::size_t OffsetOf(std::u16string_view part) const { return static_cast<std::size_t>(part.data() - base_); }

    // A node whose value is `text`: a part of the region when it can be
    // used as it stands, else a decoded copy.
    JsonNodeId Create(std::int32_t type, JsonNodeId parent, std::u16string_view text, bool unescape,
                      const char* failure) {
        JsonNodeId id = unescape ? detail::CreateNodeFromText(type, parent, text, true)
                                 : detail::CreateNodeFromText(type, parent, {}, false);
        if (id == 0) {
            if (NoCodeYet()) JSON_SetError(context_, failure, kJsonAllocation);
            return 0;
        }
        if (!unescape && !text.empty()) {
            detail::StoreData& s = Store();
            s.nodes[id].value = PartOf(text);
        }
        return id;
    }

    JsonNodeId ParseText(std::size_t& p, JsonNodeId parent) {
        std::u16string_view raw;
        bool esc;
        if (!ParseStringRaw(p, raw, esc)) {
            JSON_SetError("W_JSON_ParseText", "Failed during raw string parsing: " + LastLine(), W_JSON_GetLastErrorCode());
            return 0;
        }
        context_ = "W_JSON_ParseText";
        return Create(kJsonString, parent, raw, esc, "Node creation failed for string value.");
    }

    JsonNodeId ParseNumber(std::size_t& p, JsonNodeId parent) {
        const std::size_t s = p;
        std::size_t i = p;
        bool ok = true;
        bool oddStart = false;
        if (t_[i] == u'-') {
            ++i;
            if (i >= n_) ok = false;
        }
        if (ok) {
            if (t_[i] == u'0') {
                ++i;
                if (i < n_ && IsDigit(t_[i])) ok = false;
            } else if (IsDigit(t_[i])) {
                i += detail::DigitUnits(t_ + i, n_ - i);
            } else if (t_[i] == u'.' && i == s + 1 && t_[s] == u'-') {
                oddStart = true;
            } else {
                ok = false;
            }
        }
        if (ok && i < n_ && t_[i] == u'.') {
            ++i;
            if (i >= n_ || !IsDigit(t_[i])) ok = false;
            if (ok) i += detail::DigitUnits(t_ + i, n_ - i);
        }
        if (ok && i < n_ && (t_[i] == u'e' || t_[i] == u'E')) {
            ++i;
            if (i < n_ && (t_[i] == u'+' || t_[i] == u'-')) ++i;
            if (i >= n_ || !IsDigit(t_[i])) ok = false;
            while (ok && i < n_ && IsDigit(t_[i])) ++i;
        }
        std::u16string_view literal(t_ + s, i - s);
        // The scan above follows the number grammar exactly except for the
        // "-." start it lets through; only that case needs the full check.
        if (ok && oddStart && !INT_IsValidJsonNumber(literal)) ok = false;
        if (!ok) {
            if (NoCodeYet())
                JSON_SetError("W_JSON_ParseNumber", "Invalid JSON number format near position " + Pos(s), kJsonSyntax);
            return 0;
        }
        p = i;
        context_ = "W_JSON_ParseNumber";
        return Create(kJsonNumber, parent, literal, false, "Node creation failed for number.");
    }

    JsonNodeId ParseBoolean(std::size_t& p, JsonNodeId parent) {
        context_ = "W_JSON_ParseBoolean";
        if (MatchesLower(Text(), p, u"true")) {
            p += 4;
            return CreateLiteral(kJsonBoolean, parent, p - 4, u"true", "Node creation failed for boolean value.");
        }
        if (MatchesLower(Text(), p, u"false")) {
            p += 5;
            return CreateLiteral(kJsonBoolean, parent, p - 5, u"false", "Node creation failed for boolean value.");
        }
        JSON_SetError(context_, "Expected 'true' or 'false' literal near position " + Pos(p), kJsonSyntax);
        return 0;
    }

    // A literal's value is its lower-case word: the text itself when it is
    // written so, else the word.
    JsonNodeId CreateLiteral(std::int32_t type, JsonNodeId parent, std::size_t at, std::u16string_view word,
                             const char* failure) {
        if (Text().substr(at, word.size()) == word) return Create(type, parent, Text().substr(at, word.size()), false, failure);
        JsonNodeId id = detail::CreateNodeFromText(type, parent, word, false);
        if (id == 0 && NoCodeYet()) JSON_SetError(context_, failure, kJsonAllocation);
        return id;
    }

    JsonNodeId ParseNull(std::size_t& p, JsonNodeId parent) {
        context_ = "W_JSON_ParseNull";
        if (MatchesLower(Text(), p, u"null")) {
            p += 4;
            return Create(kJsonNull, parent, u"", false, "Node creation failed for null value.");
        }
        JSON_SetError(context_, "Expected 'null' literal near position " + Pos(p), kJsonSyntax);
        return 0;
    }

    bool EnterContainer(std::size_t p) {
        if (depth_ >= kJsonMaxDepth) {
            JSON_SetError("W_JSON_ParseValue",
                          "Maximum nesting depth of " + PlainNumber(kJsonMaxDepth) + " exceeded near position " +
                              Pos(p),
                          kJsonSyntax);
            return false;
        }
        ++depth_;
        return true;
    }

    JsonNodeId ParseArray(std::size_t& p, JsonNodeId parent) {
        static constexpr std::string_view kCtx = "W_JSON_ParseArray";
        const std::size_t s = p;
        if (!EnterContainer(p)) return 0;
        ++p;
        JsonNodeId array = detail::CreateNodeFromText(kJsonArray, parent, {}, false);
        if (array == 0) {
            --depth_;
            return 0;
        }
        bool expectValue = true;
        bool hasElement = false;
        auto fail = [&](const std::string& message) {
            if (!message.empty()) JSON_SetError(kCtx, message, kJsonSyntax);
            Free(array);
            --depth_;
            return JsonNodeId{0};
        };
        for (;;) {
            if (p < n_) SkipWhitespace(p);
            if (p >= n_) return fail("Unterminated array literal starting near position " + Pos(s));
            char16_t c = t_[p];
            if (expectValue) {
                if (c == u']') {
                    if (hasElement)
                        return fail("Unexpected ']' found after comma near position " + Pos(p) + ". Value expected.");
                    break;
                }
                if (c == u',') return fail("Unexpected comma ',' found when value was expected near position " + Pos(p));
                JsonNodeId value = ParseValue(p, array);
                if (value == 0) return fail({});
                if (!detail::AppendArrayElement(array, value)) {
                    Free(value);
                    return fail({});
                }
                hasElement = true;
                expectValue = false;
            } else {
                if (c == u',') {
                    ++p;
                    expectValue = true;
                    continue;
                }
                if (c == u']') break;
                return fail("Unexpected token '" + Char(c) + "' found inside array near position " + Pos(p) +
                            ". Expected comma or ']'.");
            }
        }
        ++p;
        --depth_;
        return array;
    }

    // Kept out of ParseValue: folded in, it would take the inlining budget
    // that the number and array paths, which most values take, need.
    [[gnu::noinline]] JsonNodeId ParseObject(std::size_t& p, JsonNodeId parent) {
        static constexpr std::string_view kCtx = "W_JSON_ParseObject";
        const std::size_t s = p;
        if (!EnterContainer(p)) return 0;
        ++p;
        JsonNodeId object = detail::CreateNodeFromText(kJsonObject, parent, {}, false);
        if (object == 0) {
            --depth_;
            return 0;
        }
        bool expectKey = true;
        bool afterMember = false;
        const std::size_t memberStart = members_.Open();
        for (;;) {
            if (p < n_) SkipWhitespace(p);
            if (p >= n_) {
                JSON_SetError(kCtx, "Unterminated object literal starting near position " + Pos(s), kJsonSyntax);
                break;
            }
            char16_t c = t_[p];
            if (c == u'}') {  // also right after a comma
                ++p;
                members_.Settle(object, memberStart);
                --depth_;
                return object;
            }
            if (c == u',') {
                if (!afterMember) {
                    JSON_SetError("INT_JSON_HandleObjectComma", "Unexpected comma ',' found near position " + Pos(p),
                                  kJsonSyntax);
                    break;
                }
                ++p;
                afterMember = false;
                expectKey = true;
                continue;
            }
            if (!expectKey) {
                JSON_SetError(kCtx, "Unexpected token '" + Char(c) + "' found inside object near position " + Pos(p),
                              kJsonSyntax);
                break;
            }
            if (!ParseObjectPair(p, object, memberStart)) break;
            expectKey = false;
            afterMember = true;
        }
        // The members parsed so far are released with the object, in key
        // order, as from a finished object.
        members_.Settle(object, memberStart);
        Free(object);
        --depth_;
        return 0;
    }

    bool ParseObjectPair(std::size_t& p, JsonNodeId object, std::size_t memberStart) {
        static constexpr std::string_view kCtx = "INT_JSON_ParseObjectPair";
        if (t_[p] != u'"') {
            JSON_SetError(kCtx, "Expected double quote '\"' for object key near position " + Pos(p), kJsonSyntax);
            return false;
        }
        // A key is scanned as any string literal; its failure is reported as
        // the key's.
        std::u16string_view raw;
        bool esc;
        if (!ParseStringRaw(p, raw, esc)) {
            JSON_SetError("W_JSON_ParseKey", "Failed to parse object key: " + LastLine(), W_JSON_GetLastErrorCode());
            return false;
        }
        // Keys without escapes are used in place.
        std::u16string decoded;
        if (esc) decoded = Decode(raw, esc);
        const std::u16string_view key = esc ? std::u16string_view(decoded) : raw;
        SkipWhitespace(p);
        if (p >= n_) {
            JSON_SetError(kCtx, "Unexpected EOF after key \"" + Narrow(key) + "\" (expected ':').", kJsonSyntax);
            return false;
        }
        if (t_[p] != u':') {
            JSON_SetError(kCtx, "Missing colon ':' after key \"" + Narrow(key) + "\" near position " + Pos(p),
                          kJsonSyntax);
            return false;
        }
        ++p;
        SkipWhitespace(p);
        if (p >= n_) {
            JSON_SetError(kCtx, "Unexpected EOF after colon for key \"" + Narrow(key) + "\" (expected value).",
                          kJsonSyntax);
            return false;
        }
        JsonNodeId value = ParseValue(p, object);
        if (value == 0) return false;
        // The child is linked as INT_AddChildToObject links one: by its
        // trimmed key, an empty key refused.
        const std::u16string_view k = TrimBlanks(key);
        if (k.empty()) {
            JSON_SetError("INT_AddChildToObject", "Missing key for Object parent " + SignedField(object) + ".",
                          kJsonBadArgument);
            Free(value);
            return false;
        }
        detail::StoreData& s = Store();
        if (esc)
            s.SetKey(value, k);
        else
            s.nodes[value].key = PartOf(k);
        std::uint32_t hash;
        if (JsonNodeId* same = members_.Find(memberStart, k, hash)) {
            // A repeated key replaces the earlier member, whose subtree would
            // be unreachable: release it.
            const JsonNodeId old = *same;
            *same = value;
            if (old != value) Free(old);
            return true;
        }
        // The member's key is the child's key text, shared.
        const detail::TextRef stored = esc ? s.texts.Share(s.nodes[value].key) : PartOf(k);
        members_.Add(memberStart, stored, s.texts.Data(stored), value, hash);
        return true;
    }

    const detail::TextRef region_;
    const std::uint32_t owner_;   // the block the region's parts count in
    std::uint64_t uncounted_ = 0;  // units of parts not yet counted
    const char16_t* const base_;  // the region's first unit
    const char16_t* const t_;     // the prepared text
    const std::size_t n_;
    int depth_ = 0;
    detail::MemberCollector members_;
    const char* context_ = "";
};

// Parses the `units` units of text already written to `region` (a region
// of the store's text arena, given up here whatever the outcome).
JsonDocHandle ParseRegion(detail::TextRef region, std::size_t units, bool clean) {
    detail::StoreData& s = Store();
    std::size_t start = 0, length = 0;
    if (units == 0 || !INT_PrepareJsonText(s.texts.Data(region), units, clean, start, length)) {
        s.texts.Release(region);
        JSON_SetError("W_JSON_ParseString", "Input JSON text is empty after trimming and BOM removal.", kJsonSyntax);
        return 0;
    }
    JsonNodeId root = 0;
    {
        Parser parser(region, start, length);
        try {
            root = parser.ParseRoot();
        } catch (...) {
            parser.CountParts();
            s.texts.Release(region);
            throw;
        }
        parser.CountParts();
    }
    s.texts.Release(region);
    if (root == 0) return 0;
    return INT_NewDocumentHandle(root);
}

// The arena region for a text of up to `units` units. No view of a store
// text or member list is held when a parse starts, so this is where they are
// moved together when they are spread thin (the texts before the region is
// taken: the region is no node's text).
detail::TextRef NewRegion(std::size_t units) {
    detail::CompactTextsIfFragmented();
    Store().nodes.CompactMembers();
    return Store().texts.Begin(units);
}

JsonDocHandle ParseEntry(std::optional<std::u16string> given) {
    JSON_SetError("W_JSON_ParseString", "", 0);
    std::optional<std::u16string> input = INT_GetEffectiveJsonInput(std::move(given));
    if (!input) return 0;
    detail::TextRef region = NewRegion(input->size());
    if (!input->empty()) std::memcpy(Store().texts.Data(region), input->data(), input->size() * sizeof(char16_t));
    return ParseRegion(region, input->size(), false);
}

}  // namespace

namespace detail {

JsonDocHandle ParseUtf8(std::string_view bytes) {
    JSON_SetError("W_JSON_ParseString", "", 0);
    // A conversion never gives more units than there are bytes.
    TextRef region = NewRegion(bytes.size());
    std::size_t units = 0;
    bool nulOrNoBreak = false;
    if (!bytes.empty()) {
        units = Utf8ToUtf16Raw(bytes, Store().texts.Data(region), nulOrNoBreak);
        Store().texts.Finish(region, units);
    }
    return ParseRegion(region, units, !nulOrNoBreak);
}

}  // namespace detail

JsonDocHandle W_JSON_ParseString(std::u16string text) { return ParseEntry(std::move(text)); }

JsonDocHandle W_JSON_ParseString() { return ParseEntry(std::nullopt); }

}  // namespace mardotel::json
