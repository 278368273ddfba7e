/*
 * Builds the prompt pieces that every step shares from the active prompt guide, the project
 * context summary and the target acceptance block. Each piece is tested after trimming, so
 * whitespace-only text adds nothing, while non-blank text goes in untrimmed.
 */
#include "cycle/steps/step_prompt_parts.h"

#include "project/project_status.h"
#include "workspace/prompt_guides.h"
#include "workspace/text_util.h"

namespace mardotel::cycle {

namespace ws = mardotel::workspace;

std::string PromptGuideLines(std::string_view guideKey) {
    const std::string guide = ws::GetActivePromptGuide(guideKey);
    return ws::Trim(guide).empty() ? std::string() : guide + "\r\n";
}

std::string ProjectContextSections() {
    std::string text;
    const std::string context = project::BuildProjectContextSummary();
    // The heading and its trailing empty line come only with a non-blank summary, so a blank
    // summary leaves no heading behind.
    if (!ws::Trim(context).empty()) text += "Existing Project Context:\r\n" + context + "\r\n\r\n";
    const std::string acceptance = ws::BuildTargetAcceptanceBlock();
    if (!ws::Trim(acceptance).empty()) text += acceptance + "\r\n\r\n";
    return text;
}

}  // namespace mardotel::cycle
