#include "cli/help_text.h"

#include "cli/cli_status.h"
#include "cli/command_line.h"
#include "workspace/text_util.h"

namespace mardotel::cli {

namespace {

// The options behind the paths of RunCommandLine that end in "Not available
// in this build." (adoption, the reports, the task wizard),
// with the options that only those paths read. An option leaves this list
// when its path is built.
constexpr const char* kUnbuilt[] = {
    "ADOPTFOLDER", "ADOPTAUTOROOT", "ADOPTTHEN",
    "OPTIONREPORT", "UISMOKE", "SETTINGSREPORT", "PROMPTSETTINGSREPORT", "EXPERTSREPORT", "LOGSREPORT",
    "PROVIDERACCEPTANCE", "DELIVERYCHECK", "AGENTCAMPAIGN", "CAMPAIGNFILE", "PROVIDER", "WORKDIR",
    "TASK", "TITLE", "AUTHOR", "GENRE", "CHAPTERS", "WORDCOUNT", "FOLDER", "DESCRIPTION", "PLANFILE", "LANG",
    "PROMPT", "NAME", "OUTPUTFOLDER", "TASKDASHBOARD", "AUTORUN", "TASKDRYRUN",
};

constexpr const char kAbout[] =
    "Usage: mardotel [options]\n"
    "Mardotel drives a software project through AI model providers in evidence-driven cycles: a board of "
    "expert personas writes a work order, a provider carries it out, the evidence is checked, and the board "
    "reviews it and decides.\n\n";

}  // namespace

bool IsUnbuiltCliOption(std::string_view option) {
    const std::string key = NormalizeOptionName(option);
    for (const char* name : kUnbuilt)
        if (key == name) return true;
    return false;
}

std::string BuildCliHelpTerminalText() {
    const std::string usage = workspace::ReplaceText(BuildCliUsageText(), "\r\n", "\n");
    std::string text = kAbout;
    size_t start = 0;
    while (start < usage.size()) {
        const size_t end = usage.find('\n', start);
        const std::string line = usage.substr(start, end - start);
        start = end == std::string::npos ? usage.size() : end + 1;
        text += line;
        if (line.starts_with("--")) {
            const std::string option = line.substr(0, line.find_first_of(" \t"));
            if (IsUnbuiltCliOption(option)) text += "  (not in this build)";
        }
        text += '\n';
    }
    return text;
}

}  // namespace mardotel::cli
