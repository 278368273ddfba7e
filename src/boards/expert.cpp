/*
 * Converts expert profiles to and from the cfg text format. ParseExpertProfile reads the key lines
 * through CfgLines and the six long texts as blocks of the raw text. SerializeExpert writes the
 * same keys under an Expert section with the values trimmed. GetListRowField reads one
 * pipe-separated field of a list row.
 */
#include "boards/expert.h"

#include "boards/detail/field_rules.h"
#include "workspace/cfg_format.h"
#include "workspace/text_util.h"

namespace mardotel::boards {

using workspace::Trim;

void ClearExpertRecord(Expert& expert) { expert = Expert{}; }

bool ParseExpertProfile(std::string_view text, std::string_view defaultId, Expert& e) {
    ClearExpertRecord(e);
    // Empty text leaves a cleared record and gives false; any other text gives true, with missing
    // keys blank, ExpertID falling back to `defaultId` and Archived to 0.
    if (text.empty()) return false;
    const workspace::CfgLines cfg(text);
    using workspace::ReadCfgBlock;
    e.ExpertID = cfg.Get("ExpertID", defaultId);
    e.Name = cfg.Get("Name", "");
    e.Domain = cfg.Get("Domain", "");
    e.BoardRole = cfg.Get("BoardRole", "");
    e.ShortSummary = cfg.Get("ShortSummary", "");
    e.CreatedAt = cfg.Get("CreatedAt", "");
    e.UpdatedAt = cfg.Get("UpdatedAt", "");
    e.OriginType = cfg.Get("OriginType", "");
    // Archived goes through ReadInt32, so an out-of-range value clamps to the int limits instead
    // of wrapping.
    e.Archived = detail::ReadInt32(cfg.Get("Archived", "0"));
    e.PurposeText = ReadCfgBlock(text, "PurposeText");
    e.StrengthsText = ReadCfgBlock(text, "StrengthsText");
    e.BlindSpotsText = ReadCfgBlock(text, "BlindSpotsText");
    e.EvaluationStyleText = ReadCfgBlock(text, "EvaluationStyleText");
    e.OutputStyleText = ReadCfgBlock(text, "OutputStyleText");
    e.DefinitionText = ReadCfgBlock(text, "DefinitionText");
    return true;
}

std::string SerializeExpert(const Expert& e) {
    workspace::CfgTextBuilder b;
    b.Section("Expert")
        .Raw("ExpertID", Trim(e.ExpertID))
        .Raw("Name", Trim(e.Name))
        .Raw("Domain", Trim(e.Domain))
        .Raw("BoardRole", Trim(e.BoardRole))
        .Raw("ShortSummary", workspace::FlattenToSingleLine(e.ShortSummary))
        .Raw("CreatedAt", Trim(e.CreatedAt))
        .Raw("UpdatedAt", Trim(e.UpdatedAt))
        .Raw("OriginType", Trim(e.OriginType))
        .Int("Archived", e.Archived)
        .Block("PurposeText", Trim(e.PurposeText))
        .Block("StrengthsText", Trim(e.StrengthsText))
        .Block("BlindSpotsText", Trim(e.BlindSpotsText))
        .Block("EvaluationStyleText", Trim(e.EvaluationStyleText))
        .Block("OutputStyleText", Trim(e.OutputStyleText))
        .Block("DefinitionText", Trim(e.DefinitionText));
    return b.Text(true);
}

std::string GetListRowField(std::string_view row, int n) { return workspace::GetPipeField(row, n); }

}  // namespace mardotel::boards
