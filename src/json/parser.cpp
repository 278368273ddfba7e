#include "json/parser.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>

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

// A unit of either input form as its UTF-16 value (a byte of a UTF-8
// multi-byte character reads as 0x80..0xFF and matches no JSON character).
inline char16_t U(char16_t c) { return c; }
inline char16_t U(char c) { return static_cast<unsigned char>(c); }
template <class Unit>
inline bool IsWs(Unit c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
template <class Unit>
inline bool IsDigit(Unit c) {
    return c >= '0' && c <= '9';
}
inline char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

std::string Char(char16_t c) { return detail::Utf16ToUtf8(std::u16string_view(&c, 1)); }
std::string Narrow(std::u16string_view s) { return detail::Utf16ToUtf8(s); }
std::string LastLine() { return Narrow(ThreadState().errorLine); }
// Messages count positions from 1.
std::string Pos(std::size_t p) { return SignedField(static_cast<std::int64_t>(p) + 1); }

bool NoCodeYet() { return W_JSON_GetLastErrorCode() == 0; }

template <class Unit>
bool MatchesLower(std::basic_string_view<Unit> t, std::size_t p, std::u16string_view word) {  // t: the whole text
    if (t.size() - p < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (Lower(U(t[p + i])) != word[i]) return false;
    return true;
}

template <class Unit>
bool SameUnits(std::basic_string_view<Unit> t, std::u16string_view word) {
    if (t.size() != word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (U(t[i]) != word[i]) return false;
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

// One parse over a prepared text, in either of two forms:
// - UTF-16 (`char16_t`): the text lies in a region of the store's text
//   arena, and the texts the parse reads without escapes become parts of
//   that region instead of copies;
// - UTF-8 (`char`): the text is the caller's, and only the texts the parse
//   keeps (keys, strings, numbers) are converted into the arena, so neither
//   the blanks nor the punctuation of the input take store memory.
// Positions are 0-based here, in units of the form being read.
template <class Unit>
class Parser {
    static constexpr bool kWide = std::is_same_v<Unit, char16_t>;
    using View = std::basic_string_view<Unit>;

public:
    // UTF-16: `length` units from `start` of the region.
    Parser(detail::TextRef region, std::size_t start, std::size_t length)
        requires kWide
        : region_(region),
          owner_(Store().texts.OwnerOf(region)),
          base_(Store().texts.Data(region)),
          t_(base_ + start),
          n_(length) {}

    // UTF-8: the caller's bytes, which must stay put while the parse runs.
    explicit Parser(std::string_view text)
        requires(!kWide)
        : t_(text.data()), n_(text.size()) {}

    JsonNodeId ParseRoot() {
        std::size_t p = 0;
        if (!CheckForValidStart(p)) return 0;
        JsonNodeId root = ParseValue(p, -1);
        if (root == 0) return 0;
        SkipWhitespace(p);
        if (p < n_) {
            JSON_SetError("INT_ParseJsonRoot",
                          "Unexpected trailing characters found after JSON value starting near position " + At(p),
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
        Unit c = t_[p];
        if (c == '{' || c == '[' || c == '"' || c == 't' || c == 'f' || c == 'n' || c == '-' || IsDigit(c))
            return true;
        JSON_SetError(kCtx, "Invalid JSON start character '" + CharAt(p) + "' found at position " + At(p), kJsonSyntax);
        return false;
    }

    JsonNodeId ParseValue(std::size_t& p, JsonNodeId parent) {
        static constexpr std::string_view kCtx = "W_JSON_ParseValue";
        SkipWhitespace(p);
        if (p >= n_) {  // callers check this; kept so no path reads past the end
            JSON_SetError(kCtx, "Unexpected EOF after skipping whitespace.", kJsonSyntax);
            return 0;
        }
        Unit c = t_[p];
        switch (c) {
            case '{': return ParseObject(p, parent);
            case '[': return ParseArray(p, parent);
            case '"': return ParseText(p, parent);
            case 't':
            case 'f': return ParseBoolean(p, parent);
            case 'n': return ParseNull(p, parent);
            default:
                if (c == '-' || IsDigit(c)) return ParseNumber(p, parent);
        }
        JSON_SetError(kCtx,
                      "Unexpected character '" + CharAt(p) + "' found when expecting start of value at position " +
                          At(p),
                      kJsonSyntax);
        return 0;
    }

    // Scans the literal whose opening quote is at p; on success `raw` views
    // the undecoded content and p is after the closing quote.
    bool ParseStringRaw(std::size_t& p, View& raw, bool& hasEscape) {
        const std::size_t open = p;
        std::size_t i = p + 1;
        hasEscape = false;
        const Unit* d = t_;
        while (i < n_) {
            i += detail::UnitsBeforeQuoteOrBackslash(d + i, n_ - i);
            if (i >= n_) break;
            Unit c = d[i];
            if (c == '"') {
                raw = View(d + open + 1, i - open - 1);
                p = i + 1;
                return true;
            }
            if (c == '\\') {
                hasEscape = true;
                i += 2;
                continue;
            }
            ++i;
        }
        JSON_SetError("W_JSON_ParseStringRaw", "Unterminated string literal starting near position " + At(open),
                      kJsonSyntax);
        return false;
    }

    // The UTF-16 form of an escaped literal, escapes still in it.
    std::u16string_view Wide(View raw) {
        if constexpr (kWide) {
            return raw;
        } else {
            detail::Utf8ToUtf16Into(raw, scratch_);
            return scratch_;
        }
    }

    std::u16string Decode(View raw) {
        std::u16string out;
        AppendUnescaped(Wide(raw), out);
        return out;
    }

    View Text() const { return {t_, n_}; }

    // The store text of a literal's content without escapes: a part of the
    // region, or (UTF-8) its conversion into the arena.
    detail::TextRef TextOf(View text) {
        if constexpr (kWide) {
            // The parts of the region are counted in one step, before
            // anything is released (a release must find its block's count
            // complete) and when the parse ends.
            uncounted_ += text.size();
            return detail::TextArena::PartUncounted(region_, OffsetOf(text), text.size());
        } else {
            detail::TextArena& a = Store().texts;
            detail::TextRef ref;
            char16_t* to = a.BeginWrite(text.size(), ref);
            std::size_t units = detail::WidenAsciiPrefix(text.data(), text.size(), to);
            if (units < text.size()) {
                // The prefix ends before a byte of 0x80 or more, which no
                // character started earlier can continue.
                bool unused = false;
                units += detail::Utf8ToUtf16Raw(text.substr(units), to + units, unused);
            }
            if (units != text.size()) a.Finish(ref, units);
            return ref;
        }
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
    std::size_t OffsetOf(View part) const { return static_cast<std::size_t>(part.data() - base_); }

    // A node whose value is `text`: a text of its own (TextOf) when it can
    // be used as it stands, else a decoded copy.
    JsonNodeId Create(std::int32_t type, JsonNodeId parent, View text, bool unescape, const char* failure) {
        detail::NodeRecord* record = nullptr;
        JsonNodeId id = unescape ? detail::CreateNodeFromText(type, parent, Wide(text), true)
                                 : detail::CreateBareNode(type, parent, record);
        if (id == 0) {
            if (NoCodeYet()) JSON_SetError(context_, failure, kJsonAllocation);
            return 0;
        }
        if (!unescape && !text.empty()) {
            const detail::TextRef value = TextOf(text);
            record->value = value;
        }
        return id;
    }

    JsonNodeId ParseText(std::size_t& p, JsonNodeId parent) {
        View raw;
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
        if (t_[i] == '-') {
            ++i;
            if (i >= n_) ok = false;
        }
        if (ok) {
            if (t_[i] == '0') {
                ++i;
                if (i < n_ && IsDigit(t_[i])) ok = false;
            } else if (IsDigit(t_[i])) {
                i += detail::DigitUnits(t_ + i, n_ - i);
            } else if (t_[i] == '.' && i == s + 1 && t_[s] == '-') {
                oddStart = true;
            } else {
                ok = false;
            }
        }
        if (ok && i < n_ && t_[i] == '.') {
            ++i;
            if (i >= n_ || !IsDigit(t_[i])) ok = false;
            if (ok) i += detail::DigitUnits(t_ + i, n_ - i);
        }
        if (ok && i < n_ && (t_[i] == 'e' || t_[i] == 'E')) {
            ++i;
            if (i < n_ && (t_[i] == '+' || t_[i] == '-')) ++i;
            if (i >= n_ || !IsDigit(t_[i])) ok = false;
            while (ok && i < n_ && IsDigit(t_[i])) ++i;
        }
        View literal(t_ + s, i - s);
        // The scan above follows the number grammar exactly except for the
        // "-." start it lets through; only that case needs the full check.
        if (ok && oddStart && !INT_IsValidJsonNumber(Wide(literal))) ok = false;
        if (!ok) {
            if (NoCodeYet())
                JSON_SetError("W_JSON_ParseNumber", "Invalid JSON number format near position " + At(s), kJsonSyntax);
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
        JSON_SetError(context_, "Expected 'true' or 'false' literal near position " + At(p), kJsonSyntax);
        return 0;
    }

    // A literal's value is its lower-case word: the text itself when it is
    // written so, else the word.
    JsonNodeId CreateLiteral(std::int32_t type, JsonNodeId parent, std::size_t at, std::u16string_view word,
                             const char* failure) {
        const View written = Text().substr(at, word.size());
        if (SameUnits(written, word)) return Create(type, parent, written, false, failure);
        JsonNodeId id = detail::CreateNodeFromText(type, parent, word, false);
        if (id == 0 && NoCodeYet()) JSON_SetError(context_, failure, kJsonAllocation);
        return id;
    }

    JsonNodeId ParseNull(std::size_t& p, JsonNodeId parent) {
        context_ = "W_JSON_ParseNull";
        if (MatchesLower(Text(), p, u"null")) {
            p += 4;
            return Create(kJsonNull, parent, View(), false, "Node creation failed for null value.");
        }
        JSON_SetError(context_, "Expected 'null' literal near position " + At(p), kJsonSyntax);
        return 0;
    }

    bool EnterContainer(std::size_t p) {
        if (depth_ >= kJsonMaxDepth) {
            JSON_SetError("W_JSON_ParseValue",
                          "Maximum nesting depth of " + PlainNumber(kJsonMaxDepth) + " exceeded near position " +
                              At(p),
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
        detail::NodeRecord* arrayRecord = nullptr;
        JsonNodeId array = detail::CreateBareNode(kJsonArray, parent, arrayRecord);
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
            if (p >= n_) return fail("Unterminated array literal starting near position " + At(s));
            Unit c = t_[p];
            if (expectValue) {
                if (c == ']') {
                    if (hasElement)
                        return fail("Unexpected ']' found after comma near position " + At(p) + ". Value expected.");
                    break;
                }
                if (c == ',') return fail("Unexpected comma ',' found when value was expected near position " + At(p));
                JsonNodeId value = ParseValue(p, array);
                if (value == 0) return fail({});
                if (!detail::AppendFreshElement(*arrayRecord, array, value)) {
                    Free(value);
                    return fail({});
                }
                hasElement = true;
                expectValue = false;
            } else {
                if (c == ',') {
                    ++p;
                    expectValue = true;
                    continue;
                }
                if (c == ']') break;
                return fail("Unexpected token '" + CharAt(p) + "' found inside array near position " + At(p) +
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
                JSON_SetError(kCtx, "Unterminated object literal starting near position " + At(s), kJsonSyntax);
                break;
            }
            Unit c = t_[p];
            if (c == '}') {  // also right after a comma
                ++p;
                members_.Settle(object, memberStart);
                --depth_;
                return object;
            }
            if (c == ',') {
                if (!afterMember) {
                    JSON_SetError("INT_JSON_HandleObjectComma", "Unexpected comma ',' found near position " + At(p),
                                  kJsonSyntax);
                    break;
                }
                ++p;
                afterMember = false;
                expectKey = true;
                continue;
            }
            if (!expectKey) {
                JSON_SetError(kCtx, "Unexpected token '" + CharAt(p) + "' found inside object near position " + At(p),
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
        if (t_[p] != '"') {
            JSON_SetError(kCtx, "Expected double quote '\"' for object key near position " + At(p), kJsonSyntax);
            return false;
        }
        // A key is scanned as any string literal; its failure is reported as
        // the key's.
        View raw;
        bool esc;
        if (!ParseStringRaw(p, raw, esc)) {
            JSON_SetError("W_JSON_ParseKey", "Failed to parse object key: " + LastLine(), W_JSON_GetLastErrorCode());
            return false;
        }
        // Keys without escapes are used as they stand.
        std::u16string decoded;
        if (esc) decoded = Decode(raw);
        SkipWhitespace(p);
        if (p >= n_) {
            JSON_SetError(kCtx, "Unexpected EOF after key \"" + KeyForMessage(raw, esc, decoded) + "\" (expected ':').",
                          kJsonSyntax);
            return false;
        }
        if (t_[p] != ':') {
            JSON_SetError(kCtx,
                          "Missing colon ':' after key \"" + KeyForMessage(raw, esc, decoded) + "\" near position " +
                              At(p),
                          kJsonSyntax);
            return false;
        }
        ++p;
        SkipWhitespace(p);
        if (p >= n_) {
            JSON_SetError(kCtx,
                          "Unexpected EOF after colon for key \"" + KeyForMessage(raw, esc, decoded) +
                              "\" (expected value).",
                          kJsonSyntax);
            return false;
        }
        JsonNodeId value = ParseValue(p, object);
        if (value == 0) return false;
        // The child is linked as INT_AddChildToObject links one: by its
        // trimmed key, an empty key refused. Blanks are ASCII, so the bytes
        // of a UTF-8 key trim as its UTF-16 form does.
        const std::u16string_view trimmedDecoded = esc ? TrimBlanks(std::u16string_view(decoded)) : u"";
        const View trimmedRaw = esc ? View() : TrimBlanks(raw);
        if (esc ? trimmedDecoded.empty() : trimmedRaw.empty()) {
            JSON_SetError("INT_AddChildToObject", "Missing key for Object parent " + SignedField(object) + ".",
                          kJsonBadArgument);
            Free(value);
            return false;
        }
        detail::StoreData& s = Store();
        if (esc)
            s.SetKey(value, trimmedDecoded);
        else
            s.nodes[value].key = TextOf(trimmedRaw);
        const std::u16string_view k = s.Key(value);
        std::uint32_t hash;
        if (JsonNodeId* same = members_.Find(memberStart, k, hash)) {
            // A repeated key replaces the earlier member, whose subtree would
            // be unreachable: release it.
            const JsonNodeId old = *same;
            *same = value;
            if (old != value) Free(old);
            return true;
        }
        // The member's key is the child's key text, shared (in the region,
        // a part of its own).
        const detail::TextRef stored = (kWide && !esc) ? TextOf(trimmedRaw) : s.texts.Share(s.nodes[value].key);
        members_.Add(memberStart, stored, s.texts.Data(stored), value, hash);
        return true;
    }

    std::string KeyForMessage(View raw, bool esc, const std::u16string& decoded) const {
        if (esc) return Narrow(std::u16string_view(decoded));
        if constexpr (kWide) {
            return Narrow(raw);
        } else {
            return Narrow(detail::Utf8ToUtf16(raw));  // ill-formed bytes shown as the UTF-16 form has them
        }
    }

    // Messages count positions in UTF-16 units and show the unit found,
    // whichever form is read. In UTF-8 every position reported starts a
    // character and follows an ASCII byte, so converting what lies before
    // it counts its units as converting the whole text would.
    std::string At(std::size_t p) const {
        if constexpr (kWide) {
            return Pos(p);
        } else {
            return Pos(detail::Utf8ToUtf16(View(t_, p)).size());
        }
    }
    std::string CharAt(std::size_t p) const {
        if constexpr (kWide) {
            return Char(t_[p]);
        } else {
            // A character's first unit depends on its own bytes only (four at most).
            return Char(detail::Utf8ToUtf16(View(t_ + p, std::min<std::size_t>(4, n_ - p)))[0]);
        }
    }

    const detail::TextRef region_{};
    const std::uint32_t owner_ = 0;     // the block the region's parts count in
    std::uint64_t uncounted_ = 0;       // units of parts not yet counted
    const char16_t* const base_ = nullptr;  // the region's first unit
    const Unit* const t_;               // the prepared text
    const std::size_t n_;
    int depth_ = 0;
    detail::MemberCollector members_;
    std::u16string scratch_;  // UTF-8: an escaped literal in UTF-16
    const char* context_ = "";
};

// No view of a store text or member list is held when a parse starts, so
// this is where they are moved together when they are spread thin.
void CompactBeforeParse() {
    detail::CompactTextsIfFragmented();
    Store().nodes.CompactMembers();
}

JsonDocHandle EmptyInput() {
    JSON_SetError("W_JSON_ParseString", "Input JSON text is empty after trimming and BOM removal.", kJsonSyntax);
    return 0;
}

// Parses the `units` units of text already written to `region` (a region
// of the store's text arena, given up here whatever the outcome).
JsonDocHandle ParseRegion(detail::TextRef region, std::size_t units, bool clean) {
    detail::StoreData& s = Store();
    std::size_t start = 0, length = 0;
    if (units == 0 || !INT_PrepareJsonText(s.texts.Data(region), units, clean, start, length)) {
        s.texts.Release(region);
        return EmptyInput();
    }
    JsonNodeId root = 0;
    {
        Parser<char16_t> parser(region, start, length);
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

// The arena region for a text of up to `units` units, taken after the
// compaction (the region is no node's text).
detail::TextRef NewRegion(std::size_t units) {
    CompactBeforeParse();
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

// A UTF-8 text the direct parse can take: one without U+0000 and U+00A0,
// which the preparation would change (anywhere, strings included).
bool DirectlyParsable(std::string_view bytes) {
    if (std::memchr(bytes.data(), 0, bytes.size()) != nullptr) return false;
    for (std::size_t at = bytes.find('\xA0', 1); at != std::string_view::npos; at = bytes.find('\xA0', at + 1))
        if (bytes[at - 1] == '\xC2') return false;
    return true;
}

// INT_PrepareJsonText for such a text: a leading byte-order mark (U+FEFF or
// U+FFFE) dropped, blanks trimmed at both ends; empty when nothing is left.
std::string_view PrepareUtf8(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xEF\xBF\xBE")) bytes.remove_prefix(3);
    const std::size_t e = bytes.find_last_not_of(' ');
    if (e == std::string_view::npos) return {};
    const std::size_t b = bytes.find_first_not_of(' ');
    return bytes.substr(b, e + 1 - b);
}

// The parse straight from UTF-8, for a text the preparation leaves as it
// is (but for its ends); the same result, error state and store changes as
// the parse of its UTF-16 form.
JsonDocHandle ParseUtf8Directly(std::string_view text) {
    if (text.empty()) return EmptyInput();
    CompactBeforeParse();
    const JsonNodeId root = Parser<char>(text).ParseRoot();
    if (root == 0) return 0;
    return INT_NewDocumentHandle(root);
}

}  // namespace

namespace detail {

JsonDocHandle ParseUtf8(std::string_view bytes) {
    JSON_SetError("W_JSON_ParseString", "", 0);
    if (DirectlyParsable(bytes)) return ParseUtf8Directly(PrepareUtf8(bytes));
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
