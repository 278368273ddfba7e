/*
 * Drafts expert records through the EXPERTBOARD stage on the current board. A prompt is built from
 * the description, the optional old record and the project goal, run once on the resolved
 * provider, and its key lines and blocks are parsed into the record. FillExpertDraftDefaults then
 * fills every field still blank from the description, so the public calls succeed whenever a
 * provider resolves, even if the run itself failed. The text helpers shape those fallbacks:
 * one-line summaries, first sentences and upper-case role keys.
 */
#include "boards/drafting/expert_drafting.h"

#include <array>
#include <vector>

#include "base/text.h"
#include "providers/stage_provider_run.h"
#include "providers/stage_resolution.h"
#include "workspace/app_folders.h"
#include "workspace/cfg_format.h"
#include "workspace/project_record.h"
#include "workspace/provider_registry.h"
#include "workspace/text_util.h"

namespace mardotel::boards {

namespace ws = mardotel::workspace;

namespace {

constexpr const char* kBoardRef = "CURRENT";

template <size_t N>
std::string Trimmed(const ws::FixedText<N>& field) {
    return ws::Trim(field.str());
}

using base::JoinLines;

// Runs the prompt and parses a successful reply; `usable` when it had text.
void RunDraft(std::string_view prompt, Expert& expert, bool& usable) {
    const std::string folder =
        ws::IsProjectLoaded() ? ws::ActiveProject().ProjectFolder.str() : ws::GetAppFolder();
    std::string reply, error;
    providers::RouteResolution record;
    const int code = providers::RunStageProvider(ws::GetStageKeyExpertBoard(), kBoardRef, folder, prompt, reply,
                                                 error, record);
    // Only a zero code parses the reply; on failure the record stays as the caller cleared it. A
    // reply of only blanks still parses but counts as unusable, which only changes the caller's
    // message.
    if (code == 0) ParseExpertDraft(reply, expert);
    usable = code == 0 && !IsBlankText(reply);
}

// False with the message when no provider serves the board-design stage.
bool HasDesignProvider(std::string& message) {
    providers::RouteResolution record;
    std::string reason;
    // A non-zero result means a provider was resolved; zero fails with the resolver's reason, or
    // with a fixed message when that reason is blank.
    if (providers::ResolveStageProvider(ws::GetStageKeyExpertBoard(), kBoardRef, record, reason) != 0) return true;
    message = IsBlankText(reason) ? "No provider is configured for Expert Board Design." : reason;
    return false;
}

}  // namespace

bool IsBlankText(std::string_view text) { return ws::Trim(text).empty(); }

std::string NormalizeSingleLine(std::string_view text, int maximum) {
    const std::string joined = ws::RemoveLineBreaks(text);
    std::string out;
    out.reserve(joined.size());
    for (char c : joined) {
        if (c == '\t') c = ' ';
        // Blanks collapse against the previous output character, so "a\t \tb" becomes "a b"; a
        // single leading blank survives until the final trim.
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out += c;
    }
    if (maximum > 0 && out.size() > static_cast<size_t>(maximum)) out.resize(static_cast<size_t>(maximum));
    return ws::Trim(out);
}

std::string ExtractFirstSentence(std::string_view text, int maximum) {
    // Unlike NormalizeSingleLine, line breaks become blanks first, so "Done.\r\nNext" reads "Done.
    // Next" and the ". " end is found. CR LF is replaced before the lone CR and LF so it gives one
    // blank, not two.
    std::string spaced = ws::ReplaceText(text, "\r\n", " ");
    spaced = ws::ReplaceText(spaced, "\n", " ");
    spaced = ws::ReplaceText(spaced, "\r", " ");
    std::string sentence = NormalizeSingleLine(spaced, 0);
    for (const char* end : {". ", "? ", "! "}) {
        const size_t at = sentence.find(end);
        if (at == std::string::npos) continue;
        // Keeps the punctuation mark: "Why? Fine. Go" stops at ". " and gives "Why? Fine."; a text
        // ending in a mark with no blank after it is kept whole.
        sentence.resize(at + 1);
        break;
    }
    if (maximum > 0 && sentence.size() > static_cast<size_t>(maximum)) sentence.resize(static_cast<size_t>(maximum));
    return ws::Trim(sentence);
}

std::string DeriveBoardRoleKey(std::string_view text) {
    // The 32-character cut happens before mapping, which bounds the key. E.g. "Tax lawyer. Reviews
    // filings" becomes "TAX_LAWYER_REVIEWS_FILINGS": the period and blank after LAWYER collapse
    // into one "_", and leading non-alphanumerics add nothing while the key is still empty.
    const std::string upper = ws::UpperAscii(NormalizeSingleLine(text, 32));
    std::string key;
    for (char c : upper) {
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            key += c;
        else if (!key.empty() && key.back() != '_')
            key += '_';
    }
    while (!key.empty() && key.back() == '_') key.pop_back();
    return key.empty() ? "CUSTOM_EXPERT" : key;
}

std::string BuildExpertDraftPrompt(std::string_view description, std::string_view context) {
    std::vector<std::string> lines = {
        "You are helping define one reusable Mardotel expert.",
        "Use the spoken or typed description below and return ONLY the requested structured format.",
        "If something is unknown, leave it blank instead of inventing details.",
        "Prefer reusable board-review language over project-specific wording unless the description clearly asks "
        "for a one-off specialist.",
        "Strengths, blind spots, evaluation style, and output style should be crisp and practical rather than "
        "fluffy.",
        "Current project goal: " + Trimmed(ws::ActiveProject().GoalSummary),
        "",
    };
    // The context section appears only when sharpening; the key names and blocks requested below
    // are the same ones ParseExpertDraft reads back.
    if (!IsBlankText(context)) {
        lines.insert(lines.end(), {"Existing expert context:", std::string(context), ""});
    }
    lines.insert(lines.end(), {"Description:", std::string(description), "", "Return exactly this format:", "Name=",
                               "Domain=", "BoardRole=", "ShortSummary="});
    for (const char* block :
         {"PurposeText", "StrengthsText", "BlindSpotsText", "EvaluationStyleText", "OutputStyleText", "DefinitionText"})
        lines.insert(lines.end(), {std::string("<<") + block, "...", ">>"});
    return JoinLines(lines);
}

std::string FormatExpertSharpenContext(const Expert& expert) {
    return JoinLines({"Name=" + Trimmed(expert.Name), "Domain=" + Trimmed(expert.Domain),
                      "BoardRole=" + Trimmed(expert.BoardRole), "ShortSummary=" + Trimmed(expert.ShortSummary),
                      "<<DefinitionText", Trimmed(expert.DefinitionText), ">>"});
}

void ParseExpertDraft(std::string_view reply, Expert& expert) {
    // Clears first, so any field the reply lacks stays blank for FillExpertDraftDefaults, and the
    // id, stamps and origin keep their cleared values.
    ClearExpertRecord(expert);
    expert.Name = ws::GetCfgValue(reply, "Name", "");
    expert.Domain = ws::GetCfgValue(reply, "Domain", "");
    expert.BoardRole = ws::GetCfgValue(reply, "BoardRole", "");
    expert.ShortSummary = ws::GetCfgValue(reply, "ShortSummary", "");
    expert.PurposeText = ws::ReadCfgBlock(reply, "PurposeText");
    expert.StrengthsText = ws::ReadCfgBlock(reply, "StrengthsText");
    expert.BlindSpotsText = ws::ReadCfgBlock(reply, "BlindSpotsText");
    expert.EvaluationStyleText = ws::ReadCfgBlock(reply, "EvaluationStyleText");
    expert.OutputStyleText = ws::ReadCfgBlock(reply, "OutputStyleText");
    expert.DefinitionText = ws::ReadCfgBlock(reply, "DefinitionText");
}

void FillExpertDraftDefaults(std::string_view description, Expert& expert) {
    // The 72-character one-liner feeds Domain and the derived BoardRole; the first sentence, up to
    // 140 characters, feeds ShortSummary and falls back to the one-liner.
    std::string shortText = NormalizeSingleLine(description, 72);
    if (IsBlankText(shortText)) shortText = "User-defined expert description";
    std::string sentence = ExtractFirstSentence(description, 140);
    if (IsBlankText(sentence)) sentence = shortText;

    // Replaces a field only when it is blank after trimming, so text returned by the model is
    // kept.
    auto fill = [](auto& field, const std::string& fallback) {
        if (IsBlankText(field.str())) field = fallback;
    };
    fill(expert.Name, "Custom Expert");
    fill(expert.Domain, shortText);
    fill(expert.BoardRole, DeriveBoardRoleKey(shortText));
    fill(expert.ShortSummary, sentence);
    fill(expert.PurposeText,
         "Represent the following user-described perspective in the board:\r\n" + std::string(description));
    fill(expert.StrengthsText,
         "Can turn the spoken expert description into concrete review findings, tradeoffs, and next-step "
         "recommendations.");
    fill(expert.BlindSpotsText,
         "May overfit to the verbally described perspective and should be balanced by the other experts on the "
         "board.");
    fill(expert.EvaluationStyleText, "Practical, direct, and aligned with the user's spoken description.");
    fill(expert.OutputStyleText, "Short findings, concrete risks, and clear next actions.");
    // Must stay after the lines above: it quotes Domain, BoardRole and ShortSummary after their
    // own fallbacks ran, so none of them appears blank.
    fill(expert.DefinitionText,
         "You are a Mardotel expert defined from the following spoken or typed description:\r\n" +
             std::string(description) + "\r\n\r\nFocus area: " + expert.Domain.str() +
             "\r\nBoard role: " + expert.BoardRole.str() + "\r\nWorking summary: " + expert.ShortSummary.str());
}

void ApplyExpertFields(Expert& target, const Expert& source, bool onlyIntoBlanks) {
    auto apply = [onlyIntoBlanks](auto& to, const auto& from) {
        if (IsBlankText(from.str())) return;
        if (onlyIntoBlanks && !IsBlankText(to.str())) return;
        to = from;
    };
    apply(target.Name, source.Name);
    apply(target.Domain, source.Domain);
    apply(target.BoardRole, source.BoardRole);
    apply(target.ShortSummary, source.ShortSummary);
    apply(target.PurposeText, source.PurposeText);
    apply(target.StrengthsText, source.StrengthsText);
    apply(target.BlindSpotsText, source.BlindSpotsText);
    apply(target.EvaluationStyleText, source.EvaluationStyleText);
    apply(target.OutputStyleText, source.OutputStyleText);
    apply(target.DefinitionText, source.DefinitionText);
}

bool DraftExpertFromDescription(std::string_view description, Expert& expert, std::string& message) {
    ClearExpertRecord(expert);
    message.clear();
    const std::string trimmed = ws::Trim(description);
    if (trimmed.empty()) {
        message = "There is no expert description to draft from.";
        return false;
    }
    // Runs only after the blank check, so an empty description never resolves a provider; a failed
    // resolution leaves the record empty and returns false with the reason.
    if (!HasDesignProvider(message)) return false;
    bool usable = false;
    RunDraft(BuildExpertDraftPrompt(trimmed, ""), expert, usable);
    // Runs even when the model failed, which is why this returns true whenever a provider was
    // found; `usable` only picks the message.
    FillExpertDraftDefaults(trimmed, expert);
    message = usable ? "Expert draft generated." : "Expert draft generated from the transcribed description.";
    return true;
}

bool SharpenExpertDraft(const Expert& existing, std::string_view description, Expert& expert, std::string& message) {
    // Built before `expert` is cleared, so the old fields are captured even when the caller passes
    // the same record as both `existing` and `expert`.
    const std::string context = FormatExpertSharpenContext(existing);
    ClearExpertRecord(expert);
    message.clear();
    if (!HasDesignProvider(message)) return false;
    bool usable = false;
    RunDraft(BuildExpertDraftPrompt(description, context), expert, usable);
    // The description is used untrimmed here and may be blank, in which case the one-liner becomes
    // "User-defined expert description". The message is the same whether or not the model
    // answered.
    FillExpertDraftDefaults(description, expert);
    message = "Expert definition sharpened.";
    return true;
}

}  // namespace mardotel::boards
