/*
 * Reads model selectors of the form [qlx/]profile(+profile)[:backend][;key=value...] into a
 * backend model id, a '+'-joined profile list, a compact JSON options object and a warning. It
 * also builds the catalogue document that lists the profiles, ids and option keys it accepts.
 * kOptions drives both: it gives each option a kind, a default and a range. The parser first seeds
 * every key, then sets the flags each profile names, then lets the option items override them in
 * order. Profile tokens resolve through Profiles or the alias table, while the tools and lmstudio
 * tokens are handled apart from profiles.
 */
#include "model_clients/model_selector.h"

#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <string_view>
#include <vector>

#include "json/convenience.h"
#include "json/encoding.h"
#include "json/serializer.h"
#include "json/setters.h"
#include "model_clients/detail/endpoint_text.h"
#include "model_clients/endpoint_profile.h"

namespace mardotel::model_clients {

namespace {

// The order matches kTypeNames in the catalogue builder, which indexes that array by this value.
enum class OptionKind { kFlag, kInt, kReal, kText };

// low and high are used only by kInt and kReal items; for flags and text they are placeholders.
struct OptionSpec {
    const char* key;
    OptionKind kind;
    double defaultValue;
    double low;
    double high;
};

// The option object's members in the catalogue's order.
constexpr std::array<OptionSpec, 26> kOptions = {{
    {"chain_of_thought", OptionKind::kFlag, 0, 0, 1},
    {"multi_vote", OptionKind::kFlag, 0, 0, 1},
    {"consensus", OptionKind::kFlag, 0, 0, 1},
    {"web_research", OptionKind::kFlag, 0, 0, 1},
    {"scanner", OptionKind::kFlag, 0, 0, 1},
    {"trading_advisor", OptionKind::kFlag, 0, 0, 1},
    {"market_data", OptionKind::kFlag, 0, 0, 1},
    {"technical_analysis", OptionKind::kFlag, 0, 0, 1},
    {"risk_manager", OptionKind::kFlag, 0, 0, 1},
    {"paper_trading", OptionKind::kFlag, 0, 0, 1},
    {"learning", OptionKind::kFlag, 0, 0, 1},
    {"memory", OptionKind::kFlag, 0, 0, 1},
    {"file_tools", OptionKind::kFlag, 0, 0, 1},
    {"decision_menu", OptionKind::kFlag, 0, 0, 1},
    {"auto_expert", OptionKind::kFlag, 0, 0, 1},
    {"cot_steps", OptionKind::kInt, 5, 1, 20},
    {"multi_vote_votes", OptionKind::kInt, 5, 1, 15},
    {"multi_vote_temp", OptionKind::kReal, 0.7, 0.0, 2.0},
    {"consensus_threshold", OptionKind::kInt, 66, 50, 100},
    {"web_results", OptionKind::kInt, 8, 1, 50},
    {"scanner_topn", OptionKind::kInt, 20, 1, 200},
    {"scanner_timeframe", OptionKind::kText, 0, 0, 0},
    {"trading_risk_level", OptionKind::kInt, 2, 1, 5},
    {"ta_indicators", OptionKind::kInt, 10, 1, 50},
    {"memory_slots", OptionKind::kInt, 64, 1, 512},
    {"dm_options", OptionKind::kInt, 8, 1, 32},
}};
constexpr const char* kDefaultTimeframe = "M15";

struct ProfileSpec {
    const char* name;
    const char* description;
    // Flag keys switched on by this profile; they must match kOptions keys exactly or they have no
    // effect.
    std::vector<std::string_view> flags;  // {"*"} sets every flag
};

// Names are lower-case and matched exactly, so callers lower-case before looking one up.
const std::vector<ProfileSpec>& Profiles() {
    static const std::vector<ProfileSpec> profiles = {
        {"off", "Disable Quenlox helpers", {}},
        {"minimal", "Minimal reasoning profile", {"chain_of_thought", "memory"}},
        {"research",
         "Research-focused QLX profile",
         {"chain_of_thought", "multi_vote", "consensus", "web_research", "memory", "file_tools"}},
        {"trading",
         "Trading-focused QLX profile",
         {"chain_of_thought", "multi_vote", "consensus", "scanner", "trading_advisor", "market_data",
          "technical_analysis", "risk_manager", "paper_trading", "learning", "memory", "decision_menu", "auto_expert"}},
        {"full", "Enable all QLX profile flags", {"*"}},
        {"custom", "Start disabled, then override with options", {}},
    };
    return profiles;
}

const ProfileSpec* FindProfile(std::string_view name) {
    for (const auto& p : Profiles())
        if (name == p.name) return &p;
    return nullptr;
}

struct AliasRow {
    const char* profile;
    std::vector<std::string_view> aliases;
};

const std::vector<AliasRow>& Aliases() {
    // The lookup lower-cases but does not trim, and the tools aliases listed under "minimal" are
    // intercepted by the selector parser before it ever reaches this table.
    static const std::vector<AliasRow> rows = {
        {"off", {"off", "brelmoss", "brelmoss_off", "quenlox_off", "quenlox"}},
        {"minimal", {"minimal", "brelmoss_tools", "brelmoss_minimal", "quenlox_minimal", "quenlox_tools", "qlx_tools"}},
        {"research",
         {"research", "betterprompt", "betterpromt", "brelmoss_research", "brelmoss_betterprompt",
          "brelmoss_betterpromt", "quenlox_research", "quenlox_betterprompt", "quenlox_betterpromt"}},
        {"trading", {"trading", "brelmoss_trading", "quenlox_trading"}},
        {"full", {"full", "brelmoss_full", "quenlox_full"}},
        {"custom", {"custom", "brelmoss_custom", "quenlox_custom"}},
    };
    return rows;
}

// The ids listed as data[] entries in the catalogue; each one parses as an unprefixed selector, so
// "Brelmoss_Research+Trading" becomes the list "research+trading" with the configured endpoint
// model.
constexpr std::array<const char*, 48> kCatalogueIds = {
    "qlx/off",
    "qlx/minimal",
    "qlx/research",
    "qlx/trading",
    "qlx/full",
    "qlx/custom",
    "Brelmoss",
    "Brelmoss_Tools",
    "Quenlox_Off",
    "Quenlox_Minimal",
    "Quenlox_Betterpromt",
    "Quenlox_Betterprompt",
    "Quenlox_Trading",
    "Quenlox_Full",
    "Quenlox_Custom",
    "Brelmoss_Off",
    "Brelmoss_Minimal",
    "Brelmoss_Research",
    "Brelmoss_Betterprompt",
    "Brelmoss_Betterpromt",
    "Brelmoss_Trading",
    "Brelmoss_Full",
    "Brelmoss_Custom",
    "Quenlox_Research",
    "Brelmoss_Research+Trading",
    "Brelmoss_Trading+Minimal",
    "Quenlox_Research+Trading",
    "Quenlox_Trading+Minimal",
    "Brelmoss_Tools+Trading",
    "Brelmoss_Betterprompt+Trading",
    "Quenlox_Tools+Trading",
    "Quenlox_Betterprompt+Trading",
    "Brelmoss_Tools+Research",
    "Quenlox_Tools+Research",
    "Brelmoss_Research+Minimal",
    "Quenlox_Research+Minimal",
    "Brelmoss_Tools+Full",
    "Quenlox_Tools+Full",
    "Brelmoss_Tools+Minimal",
    "Quenlox_Tools+Minimal",
    "Brelmoss_Tools+Custom",
    "Quenlox_Tools+Custom",
    "Brelmoss_Research+Custom",
    "Brelmoss_Full+Custom",
    "Brelmoss_Full+Trading",
    "Quenlox_Research+Custom",
    "Quenlox_Full+Trading",
    "Quenlox_Full+Minimal",
};

constexpr const char* kSyntaxError = "invalid qlx model selector syntax";

std::u16string W(std::string_view text) { return json::AnsiToWide(text); }

void SetNumber(json::JsonDocHandle doc, std::string_view key, double value) {
    json::W_JSON_ObjectSetNumberByPath(doc, W(key), value);
}

void SetText(json::JsonDocHandle doc, std::string_view path, std::string_view text) {
    json::W_JSON_SetStringByPath(doc, W(path), W(text));
}

// The value of the number a text begins with ("2.5x" -> 2.5); 0 when it
// begins with none.
double LeadingNumber(std::string_view text) {
    // Only an optional sign and decimal digits with one optional '.' are read, so "-3x" gives -3
    // and "abc" gives 0.
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i > start;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t mantissaStart = i;
    bool any = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        any = digits() || any;
    }
    if (!any) return 0;
    std::size_t end = i;
    // The exponent counts only when digits follow it: "1e" reads as 1 and "1e5" as 100000.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        const std::size_t expStart = j;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
        if (j > expStart) end = j;
    }
    const bool negative = text[0] == '-';
    double value = 0;
    // Parsing starts after the sign, which is applied at the end, so the text passed to from_chars
    // holds only digits, '.' and the exponent.
    const auto [ptr, ec] = std::from_chars(text.data() + mantissaStart, text.data() + end, value);
    (void)ptr;
    if (ec == std::errc::result_out_of_range) {
        // Too large gives the largest value, too small 0; the clamp follows.
        const std::size_t e = text.find_first_of("eE", mantissaStart);
        // from_chars leaves value untouched when the result is out of range, so it is set here:
        // "1e999" gives 1e308 and "1e-999" gives 0.
        const bool bigExponent = e != std::string_view::npos && e < end && text[e + 1] != '-';
        value = bigExponent ? 1e308 : 0;
    }
    return negative ? -value : value;
}

std::int32_t RoundedInRange(double value, double low, double high) {
    // Rounding uses the current mode, by default to nearest with halves to even, so "2.5" becomes
    // 2 and "3.5" becomes 4.
    const double rounded = std::nearbyint(value);  // halves to even
    // Converting a double outside the int range is undefined, so the value is first clamped to
    // INT_MIN..INT_MAX; 1e308 becomes INT_MAX and then the option's high bound.
    const double wide = ClampDouble(rounded, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX));
    return ClampInt(static_cast<std::int32_t>(wide), static_cast<std::int32_t>(low), static_cast<std::int32_t>(high));
}

void AddToList(std::string& list, std::string_view item, std::string_view separator) {
    if (!list.empty()) list += separator;
    list += item;
}

// Applies one "key=value" item to the option object; unknown keys are
// collected in the warning.
void ApplyOptionItem(json::JsonDocHandle doc, const std::string& item, std::string& warning) {
    const auto eq = item.find('=');
    // An item without '=' or with an empty key is dropped silently and gets no warning.
    if (item.empty() || eq == std::string::npos || eq == 0) return;
    const std::string key = detail::LowerAscii(detail::TrimSpaces(item.substr(0, eq)));
    const std::string value = detail::TrimSpaces(item.substr(eq + 1));
    for (const auto& o : kOptions) {
        if (key != o.key) continue;
        switch (o.kind) {
            case OptionKind::kFlag: {
                std::int32_t flag = 0;
                // An unrecognised boolean word leaves the seeded value unchanged and adds no
                // warning.
                if (ParseBooleanOptionText(value, flag)) SetNumber(doc, o.key, flag);
                return;
            }
            case OptionKind::kInt:
                // For example "cot_steps=2.5x" gives 2.5, rounds to 2 and stays within 1..20,
                // while "cot_steps=abc" gives 0 and is raised to 1.
                SetNumber(doc, o.key, RoundedInRange(LeadingNumber(value), o.low, o.high));
                return;
            case OptionKind::kReal:
                SetNumber(doc, o.key, ClampDouble(LeadingNumber(value), o.low, o.high));
                return;
            case OptionKind::kText:
                // The text option is stored upper-cased, so "h1" is kept as "H1".
                SetText(doc, o.key, detail::UpperAscii(value));
                return;
        }
    }
    // The prefix is added only when the warning is still empty, so keys after a profile note are
    // appended with just ", ".
    if (warning.empty())
        warning = "ignored unknown option(s): " + key;
    else
        warning += ", " + key;
}

}  // namespace

// With low above high the result is high, because the upper check runs last.
std::int32_t ClampInt(std::int32_t value, std::int32_t low, std::int32_t high) {
    if (value < low) value = low;
    if (value > high) value = high;
    return value;
}

double ClampDouble(double value, double low, double high) {
    if (value < low) value = low;
    if (value > high) value = high;
    return value;
}

// The return value tells whether the word was recognised; value is 1 only for a true word, so an
// unknown word returns 0 with value 0.
std::int32_t ParseBooleanOptionText(const std::string& text, std::int32_t& value) {
    const std::string t = detail::LowerAscii(detail::TrimSpaces(text));
    value = 0;
    if (t == "1" || t == "true" || t == "yes" || t == "on") {
        value = 1;
        return 1;
    }
    return (t == "0" || t == "false" || t == "no" || t == "off") ? 1 : 0;
}

std::string ResolveQuenloxAlias(const std::string& text) {
    const std::string t = detail::LowerAscii(text);
    for (const auto& row : Aliases())
        for (const auto alias : row.aliases)
            if (t == alias) return row.profile;
    return {};
}

void ApplyQuenloxProfile(const std::string& profile, json::JsonDocHandle options) {
    const ProfileSpec* p = FindProfile(profile);
    if (p == nullptr) return;
    // "*" is tested only as the first entry; otherwise each flag is switched on when the profile
    // lists its key.
    const bool all = !p->flags.empty() && p->flags.front() == "*";
    for (const auto& o : kOptions) {
        if (o.kind != OptionKind::kFlag) continue;
        bool on = all;
        for (const auto flag : p->flags) on = on || flag == o.key;
        // Flags are only ever set to 1 here, so applying several profiles builds their union and
        // never clears a flag.
        if (on) SetNumber(options, o.key, 1);
    }
}

void InitQuenloxOptions(const std::string& profile, json::JsonDocHandle options) {
    // Every key from kOptions is written, so the options JSON always holds all 26 members before
    // any profile or item is applied.
    for (const auto& o : kOptions) {
        if (o.kind == OptionKind::kText)
            SetText(options, o.key, kDefaultTimeframe);
        else
            SetNumber(options, o.key, o.defaultValue);
    }
    ApplyQuenloxProfile(detail::LowerAscii(detail::TrimSpaces(profile)), options);
}

void BuildModelListEntries(json::JsonDocHandle document, std::int32_t index, const std::string& id,
                           const std::string& object) {
    // The index becomes a path segment, so index 3 writes data[3].id and data[3].object through
    // the path setters.
    const std::string item = "data[" + std::to_string(index) + "]";
    SetText(document, item + ".id", id);
    SetText(document, item + ".object", object);
}

std::int32_t ParseQuenloxModelSelector(const std::string& selector, std::string& backendModel, std::string& profileList,
                                       std::string& optionsJson, std::string& warning, std::int32_t* toolsState) {
    backendModel.clear();
    profileList.clear();
    optionsJson.clear();
    warning.clear();
    // All outputs are reset first, so a failure returns 0 with only the warning set and the tools
    // state not set.
    if (toolsState) *toolsState = kToolsNotSet;

    const std::string text = detail::TrimSpaces(selector);
    if (text.empty()) return 0;
    const auto semicolon = text.find(';');
    std::string head = text.substr(0, semicolon);
    const std::string optionsText = semicolon == std::string::npos ? std::string() : text.substr(semicolon + 1);
    // The prefix check is case-insensitive, so "QLX/full" counts as prefixed.
    const bool prefixed = detail::LowerAscii(head.substr(0, 4)) == "qlx/";
    if (prefixed) head.erase(0, 4);

    const auto colon = head.find(':');
    std::string profilesText = head.substr(0, colon);
    // Only the part after the first ':' is the backend, so "lmstudio:vendor/model" keeps its slash
    // because the slash search below covers only the profile part.
    std::string backend = colon == std::string::npos ? std::string() : detail::TrimSpaces(head.substr(colon + 1));
    // A vendor part in front of the profiles ("vendor/full") is dropped, so a
    // plain model id "vendor/name" is read by its name and fails as no profile.
    const auto slash = profilesText.find('/');
    if (slash != std::string::npos) profilesText.erase(0, slash + 1);
    profilesText = detail::LowerAscii(detail::TrimSpaces(profilesText));
    auto fail = [&](std::string reason) {
        warning = std::move(reason);
        return 0;
    };
    if (profilesText.empty()) return fail(kSyntaxError);

    std::int32_t tools = kToolsNotSet;
    bool toolsAlias = false;
    bool directive = false;
    std::string list;
    std::string notes;
    // Empty tokens such as the middle of "a++b" are skipped under the prefix and are a syntax
    // error without it.
    for (const std::string& raw : detail::SplitAt(profilesText, '+')) {
        const std::string token = detail::TrimSpaces(raw);
        if (token.empty()) {
            if (prefixed) continue;
            return fail(kSyntaxError);
        }
        // These tokens are checked before the alias table, so here they switch tools on instead of
        // naming the minimal profile.
        if (token == "brelmoss_tools" || token == "quenlox_tools" || token == "qlx_tools") {
            tools = kToolsOn;
            toolsAlias = true;
            continue;
        }
        // If several tools tokens appear, the last one wins.
        if (token == "__tools_on" || token == "__tools_off") {
            tools = token == "__tools_on" ? kToolsOn : kToolsOff;
            directive = true;
            continue;
        }
        // A direct profile name is tried first, then an alias, so "brelmoss_research" resolves to
        // "research".
        const std::string profile = FindProfile(token) ? token : ResolveQuenloxAlias(token);
        if (!profile.empty()) {
            AddToList(list, profile, "+");
            continue;
        }
        // "lmstudio" needs a backend after ':', resets any earlier tools setting and adds no
        // profile, so "lmstudio:m" ends as profile "off" with backend "m".
        if (token == "lmstudio") {
            if (backend.empty()) return fail("lmstudio model selector is missing model id");
            tools = kToolsNotSet;
            directive = true;
            continue;
        }
        // Without the prefix any unknown token fails the whole selector; with it the token is only
        // noted and skipped.
        if (!prefixed) return fail("unknown profile '" + token + "'");
        if (notes.empty())
            notes = "unknown profile '" + token + "', ignored";
        else
            notes += ", " + token;
    }
    // An empty list is resolved in this order: a tools alias or a directive gives "off", an
    // all-unknown prefixed selector gives "custom" and replaces the skip notes, and anything else
    // is a syntax error.
    if (list.empty()) {
        if (toolsAlias) {
            list = "off";
        } else if (prefixed) {
            notes = "unknown profile '" + profilesText + "', using custom";
            list = "custom";
        } else if (directive) {
            list = "off";
        } else {
            return fail(kSyntaxError);
        }
    }
    // Only unprefixed selectors fall back to the configured endpoint model; a prefixed selector
    // without ":" keeps an empty backend.
    if (!prefixed && backend.empty()) backend = detail::TrimSpaces(GetEndpointModel());

    const json::JsonDocHandle doc = json::W_JSON_NewObjectDocument();
    if (doc == 0) return fail("unable to build request payload");
    // Seeding with "off" writes every default and sets no flag, so the profiles applied next start
    // from all flags at 0.
    InitQuenloxOptions("off", doc);
    for (const std::string& profile : detail::SplitAt(list, '+'))
        if (!profile.empty()) ApplyQuenloxProfile(profile, doc);
    // Items are applied in their written order after the profiles, so "qlx/full;memory=0" ends
    // with memory at 0 and later items win over earlier ones.
    for (const std::string& item : detail::SplitAt(optionsText, ';'))
        ApplyOptionItem(doc, detail::TrimSpaces(item), notes);
    // The document is serialised and freed before any output is assigned, so it never outlives
    // this call.
    const std::string compact = json::WideToAnsi(json::W_JSON_ToString(doc, 0, 0));
    json::W_JSON_FreeDocument(doc);

    backendModel = backend;
    profileList = list;
    optionsJson = compact;
    warning = notes;
    if (toolsState) *toolsState = tools;
    return 1;
}

std::string BuildQuenloxModelsCatalog() {
    const json::JsonDocHandle doc = json::W_JSON_NewObjectDocument();
    // When no document can be made, "{}" is returned instead of a catalogue.
    if (doc == 0) return "{}";
    SetText(doc, "object", "list");
    SetText(doc, "syntax.format",
            "qlx/<profile>(+<profile>)[;option=value...] or curated aliases like Brelmoss, Brelmoss_<profile>, "
            "Brelmoss_Tools, Quenlox_* (plus internal catalog-hidden selectors: __tools_on/__tools_off and "
            "lmstudio:<backend_model>)");
    SetText(doc, "syntax.note",
            "No API key required. Select Quenlox profile/options via model selector. "
            "Hidden selectors: __tools_on, __tools_off, lmstudio:<backend_model>. "
            "These are not listed in data[].");
    // Profiles are listed in table order, six in all, each with its id and description.
    for (std::size_t i = 0; i < Profiles().size(); ++i) {
        const std::string item = "profiles[" + std::to_string(i) + "]";
        SetText(doc, item + ".id", Profiles()[i].name);
        SetText(doc, item + ".description", Profiles()[i].description);
    }
    for (std::size_t i = 0; i < kCatalogueIds.size(); ++i)
        BuildModelListEntries(doc, static_cast<std::int32_t>(i), kCatalogueIds[i], "model");
    for (std::size_t i = 0; i < kOptions.size(); ++i) {
        // Indexed by OptionKind, so the enum order and this array must stay aligned.
        static constexpr const char* kTypeNames[] = {"bool", "int", "float", "string"};
        const std::string item = "options[" + std::to_string(i) + "]";
        SetText(doc, item + ".key", kOptions[i].key);
        SetText(doc, item + ".type", kTypeNames[static_cast<int>(kOptions[i].kind)]);
    }
    const std::string compact = json::WideToAnsi(json::W_JSON_ToString(doc, 0, 0));
    json::W_JSON_FreeDocument(doc);
    return compact;
}

}  // namespace mardotel::model_clients
