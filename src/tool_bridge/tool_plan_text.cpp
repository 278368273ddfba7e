#include "tool_bridge/tool_plan_text.h"

#include <cstdio>

#include "tool_bridge/tool_bridge_settings.h"
#include "workspace/cfg_format.h"
#include "workspace/text_util.h"

namespace mardotel::tool_bridge {

namespace ws = mardotel::workspace;

namespace {

void EraseAll(std::string& text, std::string_view what) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
}

}  // namespace

std::string GetActionBlockName(int actionNumber, std::string_view suffix) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%06d", actionNumber);
    return "Action_" + std::string(digits) + "_" + std::string(suffix);
}

std::string ExtractToolPlanBlock(std::string_view reply, std::string_view blockName) {
    const std::string text = base::RemoveCr(reply);
    const size_t open = text.find("<<" + std::string(blockName));
    if (open == std::string::npos) return {};
    const size_t lineEnd = text.find('\n', open);
    if (lineEnd == std::string::npos) return {};
    const size_t start = lineEnd + 1;
    size_t end = text.size();
    // Searched from the body's first character: the opening line's own line
    // feed is not a candidate, so a ">>" line right after the opening line
    // belongs to the body.
    const size_t close = text.find("\n>>", start);
    const size_t next = text.find("\n<<Action_", start);
    if (close != std::string::npos) end = close;
    if (next != std::string::npos && next < end) end = next;
    std::string body = text.substr(start, end - start);
    for (std::string_view marker : {"<<EndContent>>", "<<EndConfig>>", "<<EndCommand>>"}) {
        EraseAll(body, "\n" + std::string(marker));
        EraseAll(body, marker);
    }
    return body;
}

int CountToolPlanActions(std::string_view reply) {
    const int limit = GetMaxActionsPerPlan();
    int count = 0;
    while (count < limit && !ws::IsBlank(ExtractToolPlanBlock(reply, GetActionBlockName(count + 1, "Config"))))
        ++count;
    return count;
}

std::string ExtractInlineContent(std::string_view configBlock) {
    const std::string text = base::RemoveCr(configBlock);
    const std::string upper = ws::UpperAscii(text);
    size_t at;
    if (upper.starts_with("CONTENT="))
        at = 0;
    else if ((at = upper.find("\nCONTENT=")) != std::string::npos)
        ++at;
    else
        return {};
    return text.substr(at + 8);
}

std::string GetToolActionType(std::string_view configBlock) {
    std::string type = ws::GetCfgValue(configBlock, "ActionType", "");
    if (ws::IsBlank(type)) type = ws::GetCfgValue(configBlock, "Type", "");
    return type;
}

}  // namespace mardotel::tool_bridge
