// Fuzz entry: any byte text is taken as a model's tool plan. The reply is cut
// into its action blocks and every check of the plan and its actions runs on
// each action, over a small project tree with a link that leads out. Traps
// when a block still holds a CR, when the action count leaves 0 to the
// settings' maximum, or when a path that passes the allowed-roots test does
// not canonicalise under the root.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/canonical_path.h"
#include "platform/fs.h"
#include "tool_bridge/tool_bridge_settings.h"
#include "tool_bridge/tool_paths.h"
#include "tool_bridge/tool_plan_checks.h"
#include "tool_bridge/tool_plan_text.h"
#include "workspace/cfg_format.h"
#include "workspace/settings_file.h"

namespace {

namespace tb = mardotel::tool_bridge;
namespace platform = mardotel::platform;

std::string g_tree;  // removed at exit

void RemoveTree() { platform::RemoveTree(g_tree); }

// <tmp>/root with a few files, a folder link out and a link loop.
const std::string& Root() {
    static const std::string root = [] {
        mardotel::workspace::InitAppSettings();  // the plan's action limit among them
        char folder[] = "/tmp/tool_plan_fuzz_XXXXXX";
        if (mkdtemp(folder) == nullptr) __builtin_trap();
        std::string canonical;
        if (!platform::CanonicalPath(folder, canonical)) __builtin_trap();
        g_tree = canonical;
        std::atexit(RemoveTree);
        const std::string r = canonical + "/root";
        for (const char* file : {"Build/result.txt", "tests/calc_test.c", "logs/run.log", "reports/status.md",
                                 "build/trevikc.exe", "src/old_unit.cpp"}) {
            const std::string path = r + "/" + file;
            platform::MakeDirectories(path.substr(0, path.rfind('/')));
            platform::WriteFileAtomic(path, "x");
        }
        platform::MakeDirectories(canonical + "/outside");
        platform::WriteFileAtomic(canonical + "/outside/secret.txt", "s");
        if (symlink("../outside", (r + "/out").c_str()) != 0 || symlink("loop", (r + "/loop").c_str()) != 0 ||
            symlink("/", (r + "/slash").c_str()) != 0)
            __builtin_trap();
        return r;
    }();
    return root;
}

void CheckStaysInside(const std::string& path, const std::string& root) {
    const std::string resolved = tb::ResolvePathUnderRoot(path, root);
    if (resolved.empty() || !tb::IsPathInAllowedRoots(resolved, root)) return;
    if (!platform::IsCanonicallyWithin(resolved, root)) __builtin_trap();
}

void CheckAction(const std::string& reply, int n, const std::string& root) {
    const std::string config = tb::ExtractToolPlanBlock(reply, tb::GetActionBlockName(n, "Config"));
    const std::string content = tb::ExtractToolPlanBlock(reply, tb::GetActionBlockName(n, "Content"));
    const std::string command = tb::ExtractToolPlanBlock(reply, tb::GetActionBlockName(n, "Command"));
    for (const std::string* block : {&config, &content, &command})
        if (block->find('\r') != std::string::npos) __builtin_trap();
    const std::string inlineContent = tb::ExtractInlineContent(config);
    if (inlineContent.find('\r') != std::string::npos) __builtin_trap();

    const std::string type = tb::GetToolActionType(config);
    std::string message;
    tb::ValidateToolAction(type, config, content, command, message, platform::ShellDialect::Posix());
    tb::ValidateToolAction(type, config, content, command, message, platform::ShellDialect::Windows());
    tb::IsMutationAction(type, config);

    const std::string runCommand = command.empty() ? mardotel::workspace::GetCfgValue(config, "Command", "") : command;
    tb::ValidateRunCommand(runCommand, message);
    tb::RepairCommandPaths(runCommand, root);

    const std::string path = mardotel::workspace::GetCfgValue(config, "Path", "");
    tb::CheckToolPathShape(path, message);
    tb::GetPathLeafName(path);
    const std::string windows = tb::ResolvePathUnderRoot(path, "C:\\P", platform::PathStyle::Windows());
    tb::IsPathInAllowedRoots(windows, "C:\\P", platform::PathStyle::Windows());
    tb::GetPathLeafName(path, platform::PathStyle::Windows());
    CheckStaysInside(path, root);
    for (bool folders : {false, true}) {
        const std::string repaired = tb::RepairToolPath(path, root, folders);
        if (!repaired.empty()) CheckStaysInside(repaired, root);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    const std::string& root = Root();
    std::string message;
    tb::ValidateToolPlanHeader(reply, message);
    const int count = tb::CountToolPlanActions(reply);
    if (count < 0 || count > tb::GetMaxActionsPerPlan()) __builtin_trap();
    // One action past the count too: a plan's gaps are cut the same way.
    for (int n = 1; n <= count + 1; ++n) CheckAction(reply, n, root);
    return 0;
}
