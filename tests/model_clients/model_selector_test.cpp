// The tool-helper model selector: its grammar and warnings as a table of
// selectors, the option object, the small helpers and the whole catalogue.
#include "model_clients/model_selector.h"

#include <gtest/gtest.h>

#include <vector>

#include "json/utf8_api.h"
#include "model_clients/endpoint_options.h"
#include "model_clients/endpoint_profile.h"

namespace mardotel::model_clients {
namespace {

const char* const kAllFlags[] = {"chain_of_thought", "multi_vote",      "consensus",   "web_research",
                                 "scanner",          "trading_advisor", "market_data", "technical_analysis",
                                 "risk_manager",     "paper_trading",   "learning",    "memory",
                                 "file_tools",       "decision_menu",   "auto_expert"};

std::string Option(const std::string& optionsJson, const std::string& key) {
    return json::JSON_GetValueFromTextA(optionsJson, key);
}

std::string FlagsOn(const std::string& optionsJson) {
    std::string on;
    for (const char* flag : kAllFlags)
        if (Option(optionsJson, flag) == "1") on += std::string(on.empty() ? "" : ",") + flag;
    return on;
}

TEST(ModelSelector, SelectorsAsATable) {
    ResetEndpointProfile();
    SetEndpointModel("profile/model");
    const std::string all =
        "chain_of_thought,multi_vote,consensus,web_research,scanner,trading_advisor,market_data,technical_analysis,"
        "risk_manager,paper_trading,learning,memory,file_tools,decision_menu,auto_expert";
    struct Case {
        std::string selector;
        int result;
        std::string backend;
        std::string profiles;
        std::string warning;
        int tools;
        std::string flags;  // checked when the parse succeeds
    };
    const Case cases[] = {
        {"qlx/research+trading", 1, "", "research+trading", "", -1, all},
        {"qlx/minimal", 1, "", "minimal", "", -1, "chain_of_thought,memory"},
        {"qlx/research", 1, "", "research", "", -1,
         "chain_of_thought,multi_vote,consensus,web_research,memory,file_tools"},
        {"qlx/bogus+research", 1, "", "research", "unknown profile 'bogus', ignored", -1,
         "chain_of_thought,multi_vote,consensus,web_research,memory,file_tools"},
        {"qlx/x+y+off", 1, "", "off", "unknown profile 'x', ignored, y", -1, ""},
        {"qlx/bogus", 1, "", "custom", "unknown profile 'bogus', using custom", -1, ""},
        {"qlx/+", 1, "", "custom", "unknown profile '+', using custom", -1, ""},
        {"qlx/__tools_on", 1, "", "custom", "unknown profile '__tools_on', using custom", 1, ""},
        {" Qlx/Trading : Back/End ", 1, "Back/End", "trading", "", -1,
         "chain_of_thought,multi_vote,consensus,scanner,trading_advisor,market_data,technical_analysis,"
         "risk_manager,paper_trading,learning,memory,decision_menu,auto_expert"},
        {"Brelmoss_Tools+Trading", 1, "profile/model", "trading", "", 1,
         "chain_of_thought,multi_vote,consensus,scanner,trading_advisor,market_data,technical_analysis,"
         "risk_manager,paper_trading,learning,memory,decision_menu,auto_expert"},
        {"qlx_tools", 1, "profile/model", "off", "", 1, ""},
        {"Brelmoss", 1, "profile/model", "off", "", -1, ""},
        {"quenlox_betterpromt:m", 1, "m", "research", "", -1,
         "chain_of_thought,multi_vote,consensus,web_research,memory,file_tools"},
        {"__tools_off", 1, "profile/model", "off", "", 0, ""},
        {"__tools_on+full", 1, "profile/model", "full", "", 1, all},
        {"lmstudio:qwen/qwen3-8b", 1, "qwen/qwen3-8b", "off", "", -1, ""},
        {"__tools_on+lmstudio:m", 1, "m", "off", "", -1, ""},
        {"vendor/full", 1, "profile/model", "full", "", -1, all},
        {"lmstudio", 0, "", "", "lmstudio model selector is missing model id", -1, ""},
        {"bogus", 0, "", "", "unknown profile 'bogus'", -1, ""},
        {"qwen/qwen3-coder-30b", 0, "", "", "unknown profile 'qwen3-coder-30b'", -1, ""},
        {"research+", 0, "", "", "invalid qlx model selector syntax", -1, ""},
        {"qlx/", 0, "", "", "invalid qlx model selector syntax", -1, ""},
        {"qlx/:model", 0, "", "", "invalid qlx model selector syntax", -1, ""},
        {"   ", 0, "", "", "", -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selector);
        std::string backend = "stale", profiles = "stale", options = "stale", warning = "stale";
        std::int32_t tools = 5;
        EXPECT_EQ(ParseQuenloxModelSelector(c.selector, backend, profiles, options, warning, &tools), c.result);
        EXPECT_EQ(backend, c.backend);
        EXPECT_EQ(profiles, c.profiles);
        EXPECT_EQ(warning, c.warning);
        EXPECT_EQ(tools, c.tools);
        if (c.result == 1)
            EXPECT_EQ(FlagsOn(options), c.flags);
        else
            EXPECT_EQ(options, "");
    }
}

TEST(ModelSelector, OptionItemsOverrideClampAndWarn) {
    ResetEndpointProfile();
    std::string backend, profiles, options, warning;
    ASSERT_EQ(EndpointOption_ParseModelSelector(
                  "QLX/full:Back;cot_steps=25; multi_vote_temp = 3 ;scanner_timeframe=h1;;=5;novalue", backend,
                  profiles, options, warning),
              1);
    EXPECT_EQ(backend, "Back");
    EXPECT_EQ(Option(options, "cot_steps"), "20");
    EXPECT_EQ(Option(options, "multi_vote_temp"), "2");
    EXPECT_EQ(Option(options, "scanner_timeframe"), "H1");
    EXPECT_EQ(warning, "");

    struct Item {
        std::string item;
        std::string key;
        std::string value;
    };
    const Item items[] = {
        {"cot_steps=2.5", "cot_steps", "2"},
        {"cot_steps=3.5", "cot_steps", "4"},
        {"cot_steps=abc", "cot_steps", "1"},
        {"cot_steps=-7", "cot_steps", "1"},
        {"memory_slots=1e9", "memory_slots", "512"},
        {"web_results=12x", "web_results", "12"},
        {"multi_vote_temp=0.25", "multi_vote_temp", "0.25"},
        {"multi_vote_temp=-1", "multi_vote_temp", "0"},
        {"memory=YES", "memory", "1"},
        {"memory=maybe", "memory", "0"},
        {"memory=on;memory=off", "memory", "0"},
        {"CONSENSUS_THRESHOLD=10", "consensus_threshold", "50"},
    };
    for (const auto& i : items) {
        SCOPED_TRACE(i.item);
        ASSERT_EQ(ParseQuenloxModelSelector("qlx/off;" + i.item, backend, profiles, options, warning), 1);
        EXPECT_EQ(Option(options, i.key), i.value);
        EXPECT_EQ(warning, "");
    }
    // A flag value that is no boolean leaves the profile's flag as it was.
    ASSERT_EQ(ParseQuenloxModelSelector("qlx/minimal;memory=maybe", backend, profiles, options, warning), 1);
    EXPECT_EQ(Option(options, "memory"), "1");

    ASSERT_EQ(ParseQuenloxModelSelector("qlx/off;foo=1;Bar=2", backend, profiles, options, warning), 1);
    EXPECT_EQ(warning, "ignored unknown option(s): foo, bar");
}

TEST(ModelSelector, DefaultOptionObjectIsCompleteWithNumbersForFlags) {
    ResetEndpointProfile();
    std::string backend, profiles, options, warning;
    ASSERT_EQ(ParseQuenloxModelSelector("qlx/off", backend, profiles, options, warning), 1);
    EXPECT_EQ(options,
              "{\"auto_expert\":0,\"chain_of_thought\":0,\"consensus\":0,\"consensus_threshold\":66,\"cot_steps\":5,"
              "\"decision_menu\":0,\"dm_options\":8,\"file_tools\":0,\"learning\":0,\"market_data\":0,\"memory\":0,"
              "\"memory_slots\":64,\"multi_vote\":0,\"multi_vote_temp\":0.7,\"multi_vote_votes\":5,"
              "\"paper_trading\":0,\"risk_manager\":0,\"scanner\":0,\"scanner_timeframe\":\"M15\","
              "\"scanner_topn\":20,\"ta_indicators\":10,\"technical_analysis\":0,\"trading_advisor\":0,"
              "\"trading_risk_level\":2,\"web_research\":0,\"web_results\":8}");
}

TEST(ModelSelector, HelpersAliasesBooleansAndClamps) {
    EXPECT_EQ(ResolveQuenloxAlias("Brelmoss_Tools"), "minimal");
    EXPECT_EQ(ResolveQuenloxAlias("QUENLOX"), "off");
    EXPECT_EQ(ResolveQuenloxAlias("betterpromt"), "research");
    EXPECT_EQ(ResolveQuenloxAlias("quenlox_custom"), "custom");
    EXPECT_EQ(ResolveQuenloxAlias("qlx/full"), "");

    struct Bool {
        std::string text;
        int result;
        int value;
    };
    for (const Bool& b : {Bool{" TRUE ", 1, 1}, Bool{"yes", 1, 1}, Bool{"On", 1, 1}, Bool{"1", 1, 1}, Bool{"no", 1, 0},
                          Bool{"OFF", 1, 0}, Bool{"0", 1, 0}, Bool{"false", 1, 0}, Bool{"2", 0, 0}, Bool{"", 0, 0}}) {
        std::int32_t value = 9;
        EXPECT_EQ(ParseBooleanOptionText(b.text, value), b.result) << b.text;
        EXPECT_EQ(value, b.value) << b.text;
    }
    EXPECT_EQ(ClampInt(0, 1, 20), 1);
    EXPECT_EQ(ClampInt(25, 1, 20), 20);
    EXPECT_EQ(ClampInt(7, 1, 20), 7);
    EXPECT_DOUBLE_EQ(ClampDouble(3.0, 0.0, 2.0), 2.0);
    EXPECT_DOUBLE_EQ(ClampDouble(-0.5, 0.0, 2.0), 0.0);
}

TEST(ModelSelector, CatalogueComparedWhole) {
    // The endpoint profile does not change the listing.
    ResetEndpointProfile();
    SetEndpointModel("anything");
    const std::vector<std::string> ids = {"qlx/off",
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
                                          "Quenlox_Full+Minimal"};
    ASSERT_EQ(ids.size(), 48u);
    std::string expected = "{\"data\":[";
    for (std::size_t i = 0; i < ids.size(); ++i)
        expected += (i ? "," : "") + std::string("{\"id\":\"") + ids[i] + "\",\"object\":\"model\"}";
    expected +=
        "],\"object\":\"list\",\"options\":["
        "{\"key\":\"chain_of_thought\",\"type\":\"bool\"},{\"key\":\"multi_vote\",\"type\":\"bool\"},"
        "{\"key\":\"consensus\",\"type\":\"bool\"},{\"key\":\"web_research\",\"type\":\"bool\"},"
        "{\"key\":\"scanner\",\"type\":\"bool\"},{\"key\":\"trading_advisor\",\"type\":\"bool\"},"
        "{\"key\":\"market_data\",\"type\":\"bool\"},{\"key\":\"technical_analysis\",\"type\":\"bool\"},"
        "{\"key\":\"risk_manager\",\"type\":\"bool\"},{\"key\":\"paper_trading\",\"type\":\"bool\"},"
        "{\"key\":\"learning\",\"type\":\"bool\"},{\"key\":\"memory\",\"type\":\"bool\"},"
        "{\"key\":\"file_tools\",\"type\":\"bool\"},{\"key\":\"decision_menu\",\"type\":\"bool\"},"
        "{\"key\":\"auto_expert\",\"type\":\"bool\"},{\"key\":\"cot_steps\",\"type\":\"int\"},"
        "{\"key\":\"multi_vote_votes\",\"type\":\"int\"},{\"key\":\"multi_vote_temp\",\"type\":\"float\"},"
        "{\"key\":\"consensus_threshold\",\"type\":\"int\"},{\"key\":\"web_results\",\"type\":\"int\"},"
        "{\"key\":\"scanner_topn\",\"type\":\"int\"},{\"key\":\"scanner_timeframe\",\"type\":\"string\"},"
        "{\"key\":\"trading_risk_level\",\"type\":\"int\"},{\"key\":\"ta_indicators\",\"type\":\"int\"},"
        "{\"key\":\"memory_slots\",\"type\":\"int\"},{\"key\":\"dm_options\",\"type\":\"int\"}],"
        "\"profiles\":["
        "{\"description\":\"Disable Quenlox helpers\",\"id\":\"off\"},"
        "{\"description\":\"Minimal reasoning profile\",\"id\":\"minimal\"},"
        "{\"description\":\"Research-focused QLX profile\",\"id\":\"research\"},"
        "{\"description\":\"Trading-focused QLX profile\",\"id\":\"trading\"},"
        "{\"description\":\"Enable all QLX profile flags\",\"id\":\"full\"},"
        "{\"description\":\"Start disabled, then override with options\",\"id\":\"custom\"}],"
        "\"syntax\":{\"format\":\"qlx/<profile>(+<profile>)[;option=value...] or curated aliases like Brelmoss, "
        "Brelmoss_<profile>, Brelmoss_Tools, Quenlox_* (plus internal catalog-hidden selectors: "
        "__tools_on/__tools_off and lmstudio:<backend_model>)\",\"note\":\"No API key required. Select Quenlox "
        "profile/options via model selector. Hidden selectors: __tools_on, __tools_off, lmstudio:<backend_model>. "
        "These are not listed in data[].\"}}";
    EXPECT_EQ(EndpointOption_GetModelsCatalog(), expected);
}

}  // namespace
}  // namespace mardotel::model_clients
