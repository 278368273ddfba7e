// One MCP tool action, run without this program speaking to the MCP server
// itself: the action folder gets the tool's arguments (arguments.json), a
// small action file (action.cfg) and a launcher line (run_tool.sh); the
// launcher script of the program folder's Tools/ starts the Node runner in
// a session of its own, the runner calls the tool once and writes
// response.json and result.cfg. This unit waits for the result, decides
// success and adds the action's lines to the four logs of a tool pass. The
// preflight is a listing of the project folder that proves the route before
// a model is asked for a plan.
//
// The API key of ToolBridge.ApiKeyProvider reaches the launcher only as the
// first line of its standard input, which the launcher hands to the runner:
// never in an argument, a file, a log or an environment (which, run as
// root, any command could read in /proc). That input is a pipe this
// program holds open for the run; the runner ends at its end, so nothing
// outlives a killed program. The action folder and the runner's files are
// owner-only: they hold what commands printed. The
// launcher run is bounded (the tool time-out and a grace), and a runner left
// behind is stopped only after its identity is checked (its command line and
// session).
//
// Folders: <execution evidence>/tool_bridge/Pass_NNN/Action_NNNNNN. One
// action at a time, on the thread that runs the action cycle; blocks until
// the launcher ends and the result is read. Nothing raises: a failure is
// false with one message.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::tool_bridge {

// The modes of the tool bridge's evidence: folders and files that hold what
// commands printed are its owner's alone.
inline constexpr unsigned kToolEvidenceFolderMode = 0700;
inline constexpr unsigned kToolEvidenceFileMode = 0600;

std::string GetToolBridgePassFolder(int pass);
std::string GetToolBridgeActionFolder(int pass, int action);

// The four logs are changed in place (a line is preceded by CR LF when its
// log is not empty); `message` is cleared first. True when the tool
// succeeded.
bool RunMcpToolAction(int pass, int action, std::string_view actionType, std::string_view argumentsJson,
                      std::string& commandsLog, std::string& fileChangesLog, std::string& artifactsLog,
                      std::string& errorsLog, std::string& message);

// A listing of the project folder as pass 0, action 0. True when the MCP
// route answered.
bool RunMcpPreflight(std::string& commandsLog, std::string& artifactsLog, std::string& errorsLog,
                     std::string& message);

// The "path" value of an arguments JSON, unescaped; empty when there is none.
std::string ReadJsonPathArgument(std::string_view argumentsJson);

// "File metadata: Path=... | Bytes=... | CRLF_Count=... | LFOnly_Count=... |
// HasUtf8Bom=YES/NO"; empty when the file is missing or unreadable.
std::string DescribeFileMetadata(std::string_view path);

}  // namespace mardotel::tool_bridge
