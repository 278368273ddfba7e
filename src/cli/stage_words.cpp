/*
 * Maps the words a user may type for a stage to a canonical stage name through one table.
 * NormalizeStageName reduces the input to its match key and returns the stage of the first row
 * that holds that key. ListStageWords flattens the same table into word and stage pairs, so the
 * two always agree.
 */
#include "cli/stage_words.h"

#include <initializer_list>

#include "workspace/text_util.h"

namespace mardotel::cli {

namespace {

// The keys in words are already normalized, so "batch-run" and "Batch Run" both reduce to BATCHRUN
// and match.
struct StageRow {
    const char* stage;
    std::initializer_list<const char*> words;
};

// No word appears in two rows, so the first match is the only match. Canonical names such as
// "BATCH_RUN" are outputs only, never matched as words.
const StageRow kStages[] = {
    {"GOAL", {"GOAL", "GOALDEFINITION", "DEFINITION"}},
    {"ELABORATION", {"ELABORATION", "GOALELABORATION", "ELAB"}},
    {"EXPERTS", {"EXPERTS", "EXPERTBOARD", "BOARD"}},
    {"DISCUSSION", {"DISCUSSION", "BOARDDISCUSSION"}},
    {"EXECUTION", {"EXECUTION", "EXECUTE"}},
    {"TESTING", {"TESTING", "VALIDATION", "TEST"}},
    {"REVIEW", {"REVIEW", "BOARDREVIEW"}},
    {"CYCLE", {"CYCLE", "ACTIONCYCLE"}},
    {"AUTOPILOT", {"AUTOPILOT", "AUTO", "LOOP"}},
    {"COMPLETION", {"COMPLETION", "COMPLETE", "FINALIZE", "FINALISE"}},
    {"FULLFLOW", {"FULLFLOW", "FULL"}},
    {"BATCH_CREATE_LIST", {"BATCHCREATELIST", "BATCHLIST", "LISTCREATION"}},
    {"BATCH_FILTER", {"BATCHFILTER", "FILTERLIST"}},
    {"BATCH_RUN", {"BATCHRUN", "BATCHPROCESS", "BATCHTRANSFORM"}},
    {"BATCH_MERGE", {"BATCHMERGE", "MERGEOUTPUTS"}},
    {"SETTINGS", {"SETTINGS", "SETTING"}},
    {"LOGS", {"LOGS", "STATUS"}},
    {"ALL", {"ALL"}},
    {"DASHBOARD", {"DASHBOARD", "MAIN"}},
};

}  // namespace

std::string NormalizeStageName(std::string_view word) {
    const std::string key = workspace::NormalizeMatchKey(word);
    for (const StageRow& row : kStages)
        for (const char* w : row.words)
            if (key == w) return row.stage;
    // An empty or unknown word gives an empty string, which no stage row matches.
    return {};
}

std::vector<StageWord> ListStageWords() {
    std::vector<StageWord> words;
    for (const StageRow& row : kStages)
        for (const char* w : row.words) words.push_back({w, row.stage});
    return words;
}

}  // namespace mardotel::cli
