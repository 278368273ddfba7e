/*
 * Returns the two default prompt templates as fixed lines joined by base::JoinLines. The
 * "{{Name}}" placeholders are left in place for the stages to fill.
 */
#include "batch_lab/batch_prompts.h"

#include "base/text.h"

namespace mardotel::batch_lab {

std::string BuildDefaultFilterPrompt() {
    // The filter template asks for a reply of two "Key=value" lines, Decision and Reason. It
    // follows them with the project context, the item's details and a snippet.
    return base::JoinLines({
        "You are the Mardotel Batch Lab filter.",
        "Decide whether the item should be KEEP, DROP, or REVIEW for downstream AI processing.",
        "Base your decision on usefulness, relevance, and likely training value.",
        "Return ONLY this format:",
        "Decision=KEEP or DROP or REVIEW",
        "Reason=one concise reason",
        "",
        "Project Context:",
        "{{ProjectContext}}",
        "",
        "Batch: {{BatchID}}",
        "Item: {{ItemID}}",
        "SourcePath: {{SourcePath}}",
        "RelativePath: {{RelativePath}}",
        "Extension: {{Extension}}",
        "FileSize: {{FileSize}}",
        "",
        "Snippet:",
        "{{Snippet}}",
    });
}

std::string BuildDefaultTransformPrompt() {
    // Unlike the filter template, this one also carries OutputPath and the full file text. It asks
    // for the transformed text alone.
    return base::JoinLines({
        "Transform the source file into a clean output artifact for downstream retraining or normalization.",
        "Preserve meaning, avoid inventing facts, and keep the output useful as a standalone transformed text.",
        "Write ONLY the transformed output.",
        "",
        "Project Context:",
        "{{ProjectContext}}",
        "",
        "BatchID: {{BatchID}}",
        "ItemID: {{ItemID}}",
        "SourcePath: {{SourcePath}}",
        "RelativePath: {{RelativePath}}",
        "Extension: {{Extension}}",
        "FileSize: {{FileSize}}",
        "OutputPath: {{OutputPath}}",
        "",
        "Snippet:",
        "{{Snippet}}",
        "",
        "Full File Text:",
        "{{FileText}}",
    });
}

}  // namespace mardotel::batch_lab
