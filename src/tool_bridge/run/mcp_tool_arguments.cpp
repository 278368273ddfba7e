/*
 * Turns a tool-plan action into the MCP tool's name and its JSON arguments. BuildMcpToolArguments
 * reduces the action type to a loose key and hands it to one of four builders: write and append
 * share WriteArguments; read, exists and list share ReadArguments; RUN_COMMAND has
 * CommandArguments; batch and local-wrapper runs share BatchArguments. Each path-taking builder
 * checks the path shape, resolves the path under the root and refuses it outside the allowed roots
 * before any JSON is made. The first failure writes `message` and returns an empty text. Command
 * and batch builders also read the exec setting and the time-out, and let the shell dialect
 * compose the final command line.
 */
#include "tool_bridge/run/mcp_tool_arguments.h"

#include <cstdio>

#include "platform/path_style.h"
#include "tool_bridge/tool_bridge_settings.h"
#include "tool_bridge/tool_paths.h"
#include "tool_bridge/tool_plan_checks.h"
#include "tool_bridge/tool_plan_text.h"
#include "workspace/app_folders.h"
#include "workspace/app_settings.h"
#include "workspace/cfg_format.h"
#include "workspace/run_limits.h"
#include "workspace/text_util.h"

namespace mardotel::tool_bridge {

namespace ws = mardotel::workspace;

namespace {

// Posix dialects read paths in the Posix style, all others in the Windows style; every builder
// resolves and checks paths in this style.
const platform::PathStyle& StyleOf(const platform::ShellDialect& dialect) {
    return dialect.IsPosix() ? platform::PathStyle::Posix() : platform::PathStyle::Windows();
}

// A case-blind suffix test, so "main.C" ends with ".c"; a text shorter than the suffix never
// matches.
bool EndsWithNoCase(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && ws::UpperAscii(text.substr(text.size() - end.size())) == ws::UpperAscii(end);
}

// "key":"value" with the value escaped; `first` leaves the comma off.
void AddText(std::string& json, std::string_view key, std::string_view value, bool first = false) {
    if (!first) json += ',';
    json += '"';
    json += key;
    json += "\":\"";
    json += EscapeJsonText(value);
    json += '"';
}

std::string PathObject(std::string_view path) {
    std::string json = "{";
    AddText(json, "path", path, true);
    return json + "}";
}

// Every value goes through AddText and is quoted, so use_shell is the JSON string "false"; only
// timeout_ms is a bare number.
std::string CommandObject(std::string_view commandLine, long long timeoutMs) {
    std::string json = "{";
    AddText(json, "command", commandLine, true);
    json += ",\"timeout_ms\":" + std::to_string(timeoutMs);
    AddText(json, "use_shell", "false");
    return json + "}";
}

// Any nonzero setting allows both command and batch actions, and it is read again on each call.
bool CommandExecAllowed() { return ws::GetAppSettings().ToolBridgeAllowCommandExec != 0; }

// The action's time-out in milliseconds: its TimeoutSeconds, else the
// setting, kept within the time-out range.
long long ActionTimeoutMs(const ws::CfgLines& config) {
    const int setting = GetToolCommandTimeout();
    std::string text = config.Get("TimeoutSeconds", "");
    if (ws::IsBlank(text)) text = std::to_string(setting);
    // A value such as "45s" yields its leading number 45, which is clamped with the setting passed
    // along and then multiplied by 1000, giving 45000 when the clamp leaves it unchanged.
    return 1000LL * ws::ClampTimeoutSeconds(ws::LeadingNumber(text), setting);
}

std::string WriteArguments(const ws::CfgLines& config, std::string_view configBlock, std::string_view contentBlock,
                           std::string_view root, std::string& message, const platform::PathStyle& style) {
    // The content block wins and the config block's inline content is the fallback; blank content
    // is refused before the path is even looked at.
    std::string text(contentBlock);
    if (ws::IsBlank(text)) text = ExtractInlineContent(configBlock);
    if (ws::IsBlank(text)) {
        message = "Write action rejected: file content is empty. Use BLOCKED if no safe content is available.";
        return {};
    }
    const std::string path = config.Get("Path", "");
    if (!CheckToolPathShape(path, message)) return {};
    const std::string resolved = ResolvePathUnderRoot(path, root, style);
    if (!IsPathInAllowedRoots(resolved, root, style)) {
        message = "Write path is outside allowed roots: " + resolved;
        return {};
    }
    text = ws::ReplaceText(text, "\b", "\\b");
    // Only .c and .h targets, in any letter case, get split literals rejoined; every other file
    // keeps its line breaks before quotes.
    if (EndsWithNoCase(resolved, ".c") || EndsWithNoCase(resolved, ".h")) text = RepairSplitStringLiterals(text);

    std::string json = "{";
    AddText(json, "path", resolved, true);
    AddText(json, "text", text);
    AddText(json, "encoding", NormalizeEncodingName(config.Get("Encoding", "")));
    AddText(json, "line_endings", config.Get("LineEndings", "CRLF"));
    AddText(json, "create_dirs", "true");
    // Overwrite is false only for the exact text "0". An absent key or any other value writes over
    // the file, and append actions send this same field.
    AddText(json, "overwrite", config.Get("Overwrite", "") == "0" ? "false" : "true");
    return json + "}";
}

std::string ReadArguments(std::string_view typeKey, const ws::CfgLines& config, std::string_view root,
                          std::string& message, const platform::PathStyle& style) {
    const std::string written = config.Get("Path", "");
    std::string path = written;
    // An empty repair means none was found, and the written path stands; the flag tells the repair
    // whether a directory is being listed.
    const std::string repaired = RepairToolPath(written, root, typeKey == "LISTDIR");
    if (!repaired.empty()) {
        // Only a repair that changes more than the separators is logged, so a path merely
        // rewritten in the style's separators goes unlogged.
        if (repaired != style.WithSeparators(ws::Trim(written)))
            ws::AppLog("ToolBridge path repaired | action=" + std::string(typeKey) + " | from=" + written +
                       " | to=" + repaired);
        path = repaired;
    }
    // The shape and root checks run on the repaired path, so they see the path that is actually
    // sent.
    if (!CheckToolPathShape(path, message)) return {};
    const std::string resolved = ResolvePathUnderRoot(path, root, style);
    if (!IsPathInAllowedRoots(resolved, root, style)) {
        message = "Read/list path is outside allowed roots: " + resolved;
        return {};
    }
    return PathObject(resolved);
}

std::string CommandArguments(std::string_view typeKey, const ws::CfgLines& config, std::string_view commandBlock,
                             std::string_view root, std::string& message, const platform::ShellDialect& dialect) {
    if (!CommandExecAllowed()) {
        message = "Command execution is disabled in ToolBridge settings.";
        return {};
    }
    const long long timeoutMs = ActionTimeoutMs(config);
    std::string command(commandBlock);
    // The command block wins; the Command key is read only when the block is blank.
    if (ws::IsBlank(command)) command = config.Get("Command", "");
    const std::string repaired = RepairCommandPaths(command, root);
    // The whole texts are compared, so any change is logged once, without its details, and the
    // repaired text is the one that is validated and run.
    if (repaired != command) {
        ws::AppLog("ToolBridge command paths repaired | action=" + std::string(typeKey));
        command = repaired;
    }
    // ValidateRunCommand sees the bare command; the dialect adds the project folder only after the
    // check has passed.
    if (!ValidateRunCommand(command, message)) return {};
    return CommandObject(dialect.CommandLine(root, command), timeoutMs);
}

std::string BatchArguments(const ws::CfgLines& config, std::string_view root, std::string& message,
                           const platform::ShellDialect& dialect) {
    if (!CommandExecAllowed()) {
        message = "Batch execution is disabled in ToolBridge settings.";
        return {};
    }
    const std::string path = config.Get("Path", "");
    // Parameters in Path are refused before the shape check, so the message can point at
    // Arguments=.
    if (dialect.PathHasParameters(path)) {
        message = "RUN_BATCH rejected: Path must contain only the batch file path. Put parameters in Arguments=...";
        return {};
    }
    if (!CheckToolPathShape(path, message)) return {};
    const platform::PathStyle& style = StyleOf(dialect);
    const std::string resolved = ResolvePathUnderRoot(path, root, style);
    if (!IsPathInAllowedRoots(resolved, root, style)) {
        message = "Batch path is outside allowed roots: " + resolved;
        return {};
    }
    const long long timeoutMs = ActionTimeoutMs(config);
    std::string arguments = ws::Trim(config.Get("Arguments", ""));
    // An Arguments value of exactly two double quotes counts as no arguments at all.
    if (arguments == "\"\"") arguments.clear();
    return CommandObject(dialect.ScriptLine(root, resolved, arguments), timeoutMs);
}

}  // namespace

std::string GetMcpToolName(std::string_view actionType) {
    const std::string key = ws::NormalizeMatchKey(actionType);
    if (key == "WRITEFILE") return "FileTools::WriteFile";
    if (key == "APPENDFILE") return "FileTools::AppendToFile";
    if (key == "READFILE") return "FileTools::ReadFile";
    if (key == "FILEEXISTS") return "FileTools::FileExists";
    if (key == "LISTDIR") return "FileTools::GetDirectoryListing";
    if (key == "RUNCOMMAND" || key == "RUNBATCH" || key == "RUNLOCALWRAPPER") return "SystemTools::ExecuteCommand";
    return {};
}

std::string BuildMcpToolArguments(std::string_view actionType, std::string_view configBlock,
                                  std::string_view contentBlock, std::string_view commandBlock,
                                  std::string_view root, std::string& message,
                                  const platform::ShellDialect& dialect) {
    message.clear();
    const std::string key = ws::NormalizeMatchKey(actionType);
    const ws::CfgLines config(configBlock);
    const platform::PathStyle& style = StyleOf(dialect);
    // APPENDFILE builds the same arguments as WRITEFILE, overwrite field included; only the tool
    // name tells them apart.
    if (key == "WRITEFILE" || key == "APPENDFILE")
        return WriteArguments(config, configBlock, contentBlock, root, message, style);
    if (key == "READFILE" || key == "FILEEXISTS" || key == "LISTDIR")
        return ReadArguments(key, config, root, message, style);
    if (key == "RUNCOMMAND") return CommandArguments(key, config, commandBlock, root, message, dialect);
    if (key == "RUNBATCH" || key == "RUNLOCALWRAPPER") return BatchArguments(config, root, message, dialect);
    message = "Unsupported action type: " + key;
    return {};
}

std::string EscapeJsonText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '"') {
            out += "\\\"";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (u < 32) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04X", u);
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

// Each double quote is doubled, so a"b becomes a""b.
std::string DoubleQuoteChars(std::string_view text) { return ws::ReplaceText(text, "\"", "\"\""); }

std::string NormalizeEncodingName(std::string_view encoding) {
    return ws::NormalizeMatchKey(encoding) == "UTF8" ? "utf8" : "ansi";
}

std::string RepairSplitStringLiterals(std::string_view text) {
    // CR LF before a quote is replaced first; replacing a lone LF first would leave the CR sitting
    // before the two new characters.
    return ws::ReplaceText(ws::ReplaceText(text, "\r\n\"", "\\n\""), "\n\"", "\\n\"");
}

}  // namespace mardotel::tool_bridge
