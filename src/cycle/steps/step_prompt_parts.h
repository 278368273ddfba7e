// Pieces every cycle step prompt shares: the stage's prompt guide for the
// project's target language and the project's context and target acceptance
// sections. Each piece is empty when its text is blank. Reads the loaded
// project; writes nothing.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::cycle {

// The guide and a line break, or nothing.
std::string PromptGuideLines(std::string_view guideKey);
// "Existing Project Context:" with the context summary, then the target
// acceptance block, each followed by an empty line.
std::string ProjectContextSections();

}  // namespace mardotel::cycle
