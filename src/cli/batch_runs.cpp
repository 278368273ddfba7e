/*
 * Runs Batch Lab work from the command line against the process-wide open batch and its simple
 * filter record. RunCliBatchStage sets the order: it notes the stage and starts the progress
 * display, then opens the batch through LoadCliBatch. Next it copies the command-line options into
 * CliBatchOptions for ApplyCliBatchOptions, which writes them into the open batch and saves the
 * batch lists. Only then does it run the one stage the word names. The last three steps, and a
 * failing stage, end in FailCliStep. BuildCliBatchSummaryBlock reads the same open batch to build
 * the summary.
 */
#include "cli/batch_runs.h"

#include "batch_lab/batch_paths.h"
#include "batch_lab/batch_state.h"
#include "batch_lab/batch_store.h"
#include "batch_lab/batch_texts.h"
#include "batch_lab/batch_transform.h"
#include "batch_lab/batch_review.h"
#include "batch_lab/batch_words.h"
#include "batch_lab/model_filter.h"
#include "batch_lab/simple_filter.h"
#include "batch_lab/source_scan.h"
#include "boards/board_state.h"
#include "cli/batch_progress.h"
#include "cli/cli_routes.h"
#include "cli/cli_status.h"
#include "platform/interrupts.h"
#include "workspace/fixed_text.h"
#include "workspace/path_util.h"
#include "workspace/project_record.h"
#include "workspace/provider_registry.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::cli {

namespace ws = mardotel::workspace;
namespace bl = mardotel::batch_lab;

namespace {

using ws::IsBlank;

// One step's route, board and action options with what they fill.
struct StepOptions {
    // The first three pointers read the step's options from CliBatchOptions; the last three are
    // the open batch's fields they fill.
    const char* step;   // "filter", "transform", "review"
    std::string_view stageKey;
    const std::string* provider;
    const std::string* board;
    const std::string* action;
    workspace::FixedText<64>* routeField;
    workspace::FixedText<128>* boardField;
    workspace::FixedText<64>* actionField;
};

// Lets a caller set the message and return false in one statement.
bool Fail(std::string& message, std::string text) {
    message = std::move(text);
    return false;
}

// Copies a prompt file given on the command line over the batch's template;
// a blank or unreadable file is refused.
bool StorePromptFile(const std::string& file, const std::string& target, const char* what, std::string& message) {
    std::string text;
    // The file must read with status Ok and must not be blank; either failure gives the "Could not
    // read" message.
    if (ws::ReadTextFileChecked(ws::Trim(file), text) != ws::TextReadStatus::Ok || IsBlank(text))
        return Fail(message, std::string("Could not read batch ") + what + " prompt file.");
    // An empty target path is refused before any write is tried.
    if (target.empty() || !ws::WriteTextFile(target, text))
        return Fail(message, std::string("Could not store the batch ") + what + " prompt.");
    return true;
}

// Produces the label, then the route, board and action display names separated by " | ", ended by
// CR LF.
std::string RouteSummaryLine(const char* label, std::string_view route, std::string_view board,
                             std::string_view action) {
    return std::string(label) + ws::RouteKeyToDisplay(route) + " | " + boards::GetBoardRefDisplayName(board) + " | " +
           bl::GetBoardActionDisplayName(action) + "\r\n";
}

}  // namespace

std::string ResolveBatchRunTarget(std::string_view text) {
    // Every other key gives the active mode, including a blank or misspelt one, so this never
    // fails.
    const std::string key = ws::NormalizeMatchKey(text);
    return std::string(key == "RAW" || key == "RAWLIST" ? bl::kSourceModeRaw : bl::kSourceModeActive);
}

std::string ParseBatchBoardAction(std::string_view text) {
    // Each action word comes with three spellings, and both sides are normalized before comparing.
    static const struct {
        std::string_view word;
        const char* forms[3];
    } kActions[] = {
        {bl::kBoardActionNone, {"NONE", "None", "None"}},
        {bl::kBoardActionImproveResult, {"IMPROVE_RESULT", "Improve Result", "Improve"}},
        {bl::kBoardActionRetryWithReason, {"RETRY_WITH_REASON", "Retry With Reason", "Retry"}},
    };
    const std::string key = ws::NormalizeMatchKey(text);
    // A blank input returns empty before the table is searched.
    if (key.empty()) return {};
    for (const auto& a : kActions)
        for (const char* form : a.forms)
            if (key == ws::NormalizeMatchKey(form)) return std::string(a.word);
    return {};
}

bool HasSimpleFilterRules() {
    const bl::SimpleFilterRecord& f = bl::SimpleFilter();
    // Any non-blank text rule counts; SourceMode is not one of these rules.
    for (const std::string& rule : {f.PathContains.str(), f.PathNotContains.str(), f.FileNameContains.str(),
                                    f.ExtensionIs.str(), f.ExtensionIsNot.str(), f.StatusIs.str()})
        if (!IsBlank(rule)) return true;
    // A size limit counts only when above zero.
    return f.SizeGreaterThan > 0 || f.SizeLessThan > 0;
}

bool LoadCliBatch(std::string_view batchName, std::string_view sourceFolder, bool loadLatest,
                  std::string& message) {
    message.clear();
    // The batch folders belong to the active project, so nothing is opened without one.
    if (IsBlank(ws::ActiveProject().ProjectFolder.str())) return Fail(message, "Load a project first.");
    const std::string name = ws::Trim(batchName);
    const std::string source = bl::TrimFolderPath(sourceFolder);
    bool ok = true;
    // Without a name, loadLatest tries the latest batch and creates a new one if that fails.
    // Otherwise an already open batch is kept, and a new one is created only when none is open.
    if (name.empty()) {
        const bool open = !IsBlank(bl::Batch().BatchID.str());
        if (loadLatest) {
            ok = bl::LoadLatestBatch(message) || bl::CreateBatch("", source, message);
        } else if (!open) {
            ok = bl::CreateBatch("", source, message);
        }
    } else {
        // A named batch is loaded from its folder's file name when one is found, and created under
        // that name when none is.
        const std::string folder = bl::FindBatchFolderByName(name);
        ok = folder.empty() ? bl::CreateBatch(name, source, message)
                            : bl::LoadBatch(ws::GetFileNamePart(folder), message);
    }
    if (!ok) return false;
    // Set after loading, so a source folder given on the command line overrides the one the loaded
    // batch stored.
    if (!source.empty()) bl::Batch().SourceFolder = source;
    return true;
}

bool ApplyCliBatchOptions(const CliBatchOptions& o, std::string& message) {
    message.clear();
    bl::BatchRecord& b = bl::Batch();
    bl::SimpleFilterRecord& f = bl::SimpleFilter();
    // A blank option leaves the stored value untouched, which is how values from earlier runs stay
    // in the batch.
    auto given = [](const std::string& value) { return !IsBlank(value); };
    if (given(o.SourceFolder)) b.SourceFolder = bl::TrimFolderPath(o.SourceFolder);
    if (given(o.IncludeExt)) b.IncludedExtensions = o.IncludeExt;
    if (given(o.ExcludeExt)) b.ExcludedExtensions = o.ExcludeExt;
    if (given(o.IncludeMask)) b.IncludeMasks = o.IncludeMask;
    if (given(o.ExcludeMask)) b.ExcludeMasks = o.ExcludeMask;
    // Recursive can only be switched on here; leaving the switch out keeps whatever the batch had.
    if (o.Recursive) b.Recursive = 1;
    if (given(o.FilterContains)) f.PathContains = o.FilterContains;
    if (given(o.FilterNotContains)) f.PathNotContains = o.FilterNotContains;
    if (given(o.RunTarget)) f.SourceMode = ResolveBatchRunTarget(o.RunTarget);

    // Ties each step's route, board and action options to the fields they fill, so the three loops
    // below handle all three steps alike.
    const StepOptions steps[] = {
        {"filter", bl::kBatchStageFilter, &o.FilterProvider, &o.FilterBoard, &o.FilterBoardAction,
         &b.FilterProviderRouteKey, &b.FilterBoardRef, &b.FilterBoardAction},
        {"transform", bl::kBatchStageTransform, &o.TransformProvider, &o.TransformBoard, &o.TransformBoardAction,
         &b.TransformProviderRouteKey, &b.TransformBoardRef, &b.TransformBoardAction},
        {"review", bl::kBatchStageReview, &o.ReviewProvider, &o.ReviewBoard, &o.ReviewBoardAction,
         &b.ReviewProviderRouteKey, &b.ReviewBoardRef, &b.ReviewBoardAction},
    };
    // All routes are checked first, then all boards, then all actions. A refused value returns
    // before SaveBatchLists, so the batch files on disk stay as they were.
    for (const StepOptions& s : steps) {
        if (!given(*s.provider)) continue;
        // An empty result means the route was refused for this stage.
        const std::string route = ValidateCliRouteKey(s.stageKey, *s.provider);
        if (route.empty())
            return Fail(message, std::string("Invalid batch ") + s.step + " provider route: " + *s.provider);
        *s.routeField = route;
    }
    for (const StepOptions& s : steps) {
        if (!given(*s.board)) continue;
        const std::string board = ResolveBoardSpec(*s.board, false);
        if (IsBlank(board)) return Fail(message, std::string("Invalid batch ") + s.step + " board: " + *s.board);
        *s.boardField = board;
    }
    for (const StepOptions& s : steps) {
        if (!given(*s.action)) continue;
        const std::string action = ParseBatchBoardAction(*s.action);
        if (action.empty())
            return Fail(message, std::string("Invalid batch ") + s.step + " board action: " + *s.action);
        *s.actionField = action;
    }
    // The prompt files are copied only after every route, board and action has been accepted.
    if (given(o.FilterPromptFile) &&
        !StorePromptFile(o.FilterPromptFile, bl::GetFilterPromptFilePath(), "filter", message))
        return false;
    if (given(o.TransformPromptFile) &&
        !StorePromptFile(o.TransformPromptFile, bl::GetTransformPromptFilePath(), "transform", message))
        return false;
    // The lists are saved only after every check above has passed.
    if (!bl::SaveBatchLists(message)) return false;
    // The success message replaces any text left by the steps above.
    message = "Batch ready: " + b.BatchName.str();
    if (!IsBlank(b.SourceFolder.str())) message += "\r\nSource=" + b.SourceFolder.str();
    return true;
}

bool RunCliBatchCreateList(std::string& message) { return bl::ScanBatchSource(message); }

bool RunCliBatchFilter(std::string_view filterPromptFile, std::string& message) {
    message.clear();
    // When simple rules exist they run first and must succeed before the model filter is
    // considered.
    const bool simple = HasSimpleFilterRules();
    if (simple && !bl::RunSimpleFilter(message)) return false;
    if (IsBlank(filterPromptFile)) {
        // Without a prompt file, the simple filter alone is enough; with neither, the stage is
        // refused.
        if (simple) return true;
        return Fail(message, "Define simple filter criteria or provide --batch-filter-llm-prompt-file.");
    }
    // A missing file stores an empty template, which the model filter
    // replaces by its default.
    const std::string target = bl::GetFilterPromptFilePath();
    // Unlike StorePromptFile, this does not refuse an unreadable or blank file.
    if (target.empty() || !ws::WriteTextFile(target, ws::ReadTextFile(ws::Trim(filterPromptFile))))
        return Fail(message, "Could not store the batch filter prompt.");
    return bl::RunLlmFilter(message);
}

bool RunCliBatchRun(std::string_view runTarget, std::string& message) {
    return bl::RunBatchTransform(ResolveBatchRunTarget(runTarget), false, message);
}

bool RunCliBatchMerge(std::string& message) { return bl::MergeBatchOutputs(message); }

// A stage word that matches no row returns 0, keeping the "Batch ready" message from
// ApplyCliBatchOptions.
int RunCliBatchStage(const CliOptions& o, const std::string& stage, std::string& message) {
    // An interrupted run names the stage and the item it was on.
    platform::NoteRunStage(stage);
    // Lives until the function returns, so loading and applying options are covered too, and its
    // destructor runs on every return path.
    BatchTerminalProgress progress;
    if (!LoadCliBatch(o.BatchName, o.BatchSourceFolder, o.BatchLoadLatest, message))
        return FailCliStep("CLI failed to load the batch.", message);
    // Copies every batch option into the form ApplyCliBatchOptions takes; a blank one leaves the
    // batch's stored value unchanged.
    CliBatchOptions batch;
    batch.SourceFolder = o.BatchSourceFolder;
    batch.IncludeExt = o.BatchIncludeExt;
    batch.ExcludeExt = o.BatchExcludeExt;
    batch.IncludeMask = o.BatchIncludeMask;
    batch.ExcludeMask = o.BatchExcludeMask;
    batch.Recursive = o.BatchRecursive;
    batch.FilterContains = o.BatchFilterContains;
    batch.FilterNotContains = o.BatchFilterNotContains;
    batch.FilterPromptFile = o.BatchFilterPromptFile;
    batch.TransformPromptFile = o.BatchTransformPromptFile;
    batch.FilterBoard = o.BatchBoardFilter;
    batch.TransformBoard = o.BatchBoardTransform;
    batch.ReviewBoard = o.BatchBoardReview;
    batch.FilterBoardAction = o.BatchBoardActionFilter;
    batch.TransformBoardAction = o.BatchBoardActionTransform;
    batch.ReviewBoardAction = o.BatchBoardActionReview;
    batch.FilterProvider = o.BatchProviderFilter;
    batch.TransformProvider = o.BatchProviderTransform;
    batch.ReviewProvider = o.BatchProviderReview;
    batch.RunTarget = o.BatchRunTarget;
    if (!ApplyCliBatchOptions(batch, message)) return FailCliStep("CLI failed to apply batch options.", message);

    static const struct {
        const char* stage;
        const char* failed;
    } kRows[] = {
        {"BATCH_CREATE_LIST", "Batch create-list stage failed."},
        {"BATCH_FILTER", "Batch filter stage failed."},
        {"BATCH_RUN", "Batch run stage failed."},
        {"BATCH_MERGE", "Batch merge stage failed."},
    };
    // The row gives the failure sentence for its stage, and the same stage text picks the call.
    for (const auto& row : kRows) {
        if (stage != row.stage) continue;
        bool ok = false;
        if (stage == "BATCH_CREATE_LIST") ok = RunCliBatchCreateList(message);
        else if (stage == "BATCH_FILTER") ok = RunCliBatchFilter(o.BatchFilterPromptFile, message);
        else if (stage == "BATCH_RUN") ok = RunCliBatchRun(o.BatchRunTarget, message);
        else ok = RunCliBatchMerge(message);
        // FailCliStep turns a failure into the nonzero exit code along with the row's sentence.
        return ok ? 0 : FailCliStep(row.failed, message);
    }
    return 0;
}

std::string BuildCliBatchSummaryBlock() {
    const bl::BatchRecord& b = bl::Batch();
    // Each line ends with CR LF and a final CR LF leaves an empty line, for example "Batch:",
    // "Name=notes", "ID=…", then the three route lines.
    return "Batch:\r\nName=" + b.BatchName.str() + "\r\nID=" + b.BatchID.str() + "\r\nSource=" + b.SourceFolder.str() +
           "\r\nCounts=" + bl::FormatBatchCounts() + "\r\n" +
           RouteSummaryLine("Filter Route=", b.FilterProviderRouteKey.str(), b.FilterBoardRef.str(),
                            b.FilterBoardAction.str()) +
           RouteSummaryLine("Transform Route=", b.TransformProviderRouteKey.str(), b.TransformBoardRef.str(),
                            b.TransformBoardAction.str()) +
           RouteSummaryLine("Review Route=", b.ReviewProviderRouteKey.str(), b.ReviewBoardRef.str(),
                            b.ReviewBoardAction.str()) +
           "\r\n";
}

}  // namespace mardotel::cli
