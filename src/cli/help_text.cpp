/*
 * Builds the --help text: a fixed usage line and one sentence about the program, then the usage
 * text with LF line ends.
 */
#include "cli/help_text.h"

#include "cli/cli_status.h"
#include "workspace/text_util.h"

namespace mardotel::cli {

namespace {

constexpr const char kAbout[] =
    "Usage: mardotel [options]\n"
    "Mardotel drives a software project through AI model providers in evidence-driven cycles: a board of "
    "expert personas writes a work order, a provider carries it out, the evidence is checked, and the board "
    "reviews it and decides.\n\n";

}  // namespace

std::string BuildCliHelpTerminalText() {
    std::string text = kAbout;
    // Each CR LF in the usage text becomes LF; the text always ends with a line end.
    text += workspace::ReplaceText(BuildCliUsageText(), "\r\n", "\n");
    if (!text.ends_with('\n')) text += '\n';
    return text;
}

}  // namespace mardotel::cli
