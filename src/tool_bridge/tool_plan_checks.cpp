#include "tool_bridge/tool_plan_checks.h"

#include "tool_bridge/project_lanes.h"
#include "workspace/cfg_format.h"
#include "workspace/text_util.h"

namespace mardotel::tool_bridge {

namespace ws = mardotel::workspace;

namespace {

bool Fail(std::string& message, std::string_view text) {
    message = text;
    return false;
}

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Where in ValidateToolAction the project lanes add their action rules.
enum class LaneRulePlace { Wrapper, Write, OrvistanV4 };

// The project lanes' action rules at one place. They belong to the lane
// rules and fixed runs of the execution loop; until those are built every
// action passes here.
bool CheckLaneActionRules(LaneRulePlace /*place*/, std::string_view /*typeKey*/, std::string_view /*configBlock*/,
                          std::string& /*message*/) {
    return true;
}

}  // namespace

bool ValidateToolPlanHeader(std::string_view reply, std::string& message) {
    message.clear();
    const std::string upper = ws::UpperAscii(reply);
    for (std::string_view claim : {"NO TOOL ACCESS", "NO ACCESS", "CANNOT ACCESS", "CAN'T ACCESS"})
        if (Contains(upper, claim))
            return Fail(message, "Tool plan rejected: the model claimed no access instead of returning a Mardotel tool plan.");
    if (ws::Trim(ws::GetCfgValue(reply, "ToolPlanVersion", "")) != "1")
        return Fail(message, "Tool plan did not include ToolPlanVersion=1.");
    if (IsOrvistanV4Project() && ws::Trim(ws::GetCfgValue(reply, "ToolUsePolicyVersion", "")) != "1")
        return Fail(message, "Tool plan did not include ToolUsePolicyVersion=1 for Orvistan V4.");
    const std::string status = ws::NormalizeMatchKey(ws::GetCfgValue(reply, "PlanStatus", ""));
    if (status == "BLOCKED") {
        const std::string summary = ws::GetCfgValue(reply, "Summary", "");
        return Fail(message, ws::IsBlank(summary) ? std::string("Tool plan is blocked.") : summary);
    }
    if (status != "READY") return Fail(message, "Tool plan did not include PlanStatus=READY.");
    return true;
}

bool ValidateToolAction(std::string_view actionType, std::string_view configBlock, std::string_view /*contentBlock*/,
                        std::string_view commandBlock, std::string& message, const platform::ShellDialect& dialect) {
    message.clear();
    const std::string typeKey = ws::NormalizeMatchKey(actionType);
    const std::string path = ws::Trim(ws::GetCfgValue(configBlock, "Path", ""));
    if (typeKey == "RUNCOMMAND") {
        if (ws::NormalizeMatchKey(commandBlock) == ws::NormalizeMatchKey("None"))
            return Fail(message, "Tool plan rejected: RUN_COMMAND contains None instead of a real command.");
        if (ws::IsBlank(commandBlock) && ws::IsBlank(ws::GetCfgValue(configBlock, "Command", "")))
            return Fail(message, "Tool plan rejected: RUN_COMMAND requires Command=... or a Command block; "
                                 "Path/Arguments are only valid for RUN_LOCAL_WRAPPER.");
    }
    if (typeKey == "RUNLOCALWRAPPER") {
        if (Contains(path, " "))
            return Fail(message, "Tool plan rejected: RUN_LOCAL_WRAPPER Path must be only a relative wrapper path; "
                                 "put arguments in Arguments.");
        if (!dialect.IsWrapperPath(path))
            return Fail(message, "Tool plan rejected: RUN_LOCAL_WRAPPER must point to an existing project wrapper file.");
        if (!CheckLaneActionRules(LaneRulePlace::Wrapper, typeKey, configBlock, message)) return false;
    }
    if (!CheckLaneActionRules(LaneRulePlace::Write, typeKey, configBlock, message)) return false;
    return CheckLaneActionRules(LaneRulePlace::OrvistanV4, typeKey, configBlock, message);
}

bool ValidateRunCommand(std::string_view command, std::string& message) {
    message.clear();
    if (ws::NormalizeMatchKey(command) == ws::NormalizeMatchKey("None"))
        return Fail(message, "RUN_COMMAND rejected: command text is None.");
    const std::string upper = ws::UpperAscii(command);
    if (Contains(upper, "PWSH"))
        return Fail(message, "RUN_COMMAND rejected: pwsh.exe is not available in the MCP command environment. "
                             "Use powershell.exe or RUN_BATCH.");
    if (Contains(upper, "CMD.EXE /C"))
        return Fail(message, "RUN_COMMAND rejected: nested cmd.exe /c is unsafe. Use the command body only or RUN_BATCH.");
    if (Contains(upper, "CD /D"))
        return Fail(message, "RUN_COMMAND rejected: Mardotel already sets the working directory. Do not include cd /d.");
    if (Contains(upper, "<<") || Contains(upper, ">>"))
        return Fail(message, "RUN_COMMAND rejected: command text still contains ToolPlan block markers.");
    return true;
}

bool IsMutationAction(std::string_view actionType, std::string_view configBlock) {
    const std::string typeKey = ws::NormalizeMatchKey(actionType);
    if (typeKey == "WRITEFILE" || typeKey == "APPENDFILE") return true;
    if (typeKey != "RUNBATCH" && typeKey != "RUNLOCALWRAPPER") return false;
    const std::string path = ws::UpperAscii(ws::GetCfgValue(configBlock, "Path", ""));
    return Contains(path, "PROMOTE") || Contains(path, "MUTATE");
}

}  // namespace mardotel::tool_bridge
