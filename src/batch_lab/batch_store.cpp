/*
 * Creates, opens and saves the open batch kept in batch_state, mapping each Batch_NNNN folder
 * below the project's batches root to its state, source and filter-rule files. Creation takes the
 * number above every existing Batch_ folder and claims that folder exclusively before filling and
 * saving the record. Loading reads all three files first, and only when none is unreadable does it
 * reset the open batch, fill it and load the items. SaveBatchLists writes the four item lists and
 * then SaveBatchState inside one durable batch, and flushes it at the end.
 */
#include "batch_lab/batch_store.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "batch_lab/batch_lists.h"
#include "batch_lab/batch_paths.h"
#include "batch_lab/batch_prompts.h"
#include "batch_lab/batch_settings_files.h"
#include "batch_lab/batch_state.h"
#include "batch_lab/batch_words.h"
#include "batch_lab/detail/disk_writes.h"
#include "platform/durable_batch.h"
#include "platform/exclusive_dir.h"
#include "platform/fs.h"
#include "platform/wildcard.h"
#include "workspace/app_folders.h"
#include "workspace/cfg_format.h"
#include "workspace/path_util.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/provider_records.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::batch_lab {

namespace ws = mardotel::workspace;

namespace {

// Four digits end here, so numbering stops at this value.
constexpr int kLastBatchNumber = 9999;

// The "Batch_*" folders of the batches root (the pattern in any case), in
// byte order of their names; the root is made first, as the search expects.
std::vector<std::string> ListBatchFolders(const std::string& root) {
    std::vector<std::string> names;
    // An empty root, or one that cannot be made, gives an empty list, which callers treat as no
    // batches.
    if (root.empty() || !ws::EnsureFolder(root)) return names;
    std::vector<platform::DirEntry> entries;
    if (!platform::ListDirectory(root, entries, true)) return names;
    for (const platform::DirEntry& e : entries)
        if (e.isDirectory && platform::WildcardMatch("Batch_*", e.name, true)) names.push_back(e.name);
    return names;
}

std::string FormatBatchId(long long number) {
    // Pads, then keeps the last four digits: 7 gives "00007", then "0007", so "Batch_0007"; 123
    // gives "0000123", then "0123".
    std::string digits = "0000" + std::to_string(number);
    return "Batch_" + digits.substr(digits.size() - 4);
}

// The number after "Batch_" of the greatest numbered folder; 0 when none.
long long GreatestBatchNumber(const std::vector<std::string>& names) {
    long long greatest = 0;
    // Every listed name begins with the six characters "Batch_" in some case, so substr(6) is the
    // part after it; "Batch_0042" contributes 42, and the greatest value wins.
    for (const std::string& name : names) greatest = std::max(greatest, ws::LeadingNumber(name.substr(6)));
    return greatest;
}

// A batch identifier is one folder name below the batches root.
bool IsPlainFolderName(std::string_view id) {
    // Rejecting ".", "..", slashes and NUL keeps root + "/" + id a direct child of the batches
    // root, so LoadBatch cannot open a parent or nested folder.
    return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos &&
           id.find('\0') == std::string_view::npos;
}

// The settings files keep 32-bit numbers.
int ClampToInt(long long v) { return static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX)); }

struct CfgText {
    ws::TextReadStatus status;
    std::string text;
};

CfgText ReadChecked(const std::string& path) {
    CfgText read;
    read.status = ws::ReadTextFileChecked(path, read.text);
    return read;
}

void ReadBatchSection(const std::string& text, const std::string& id, const std::string& folder) {
    const ws::CfgLines cfg(text);
    // Identifiers, board references and timestamps are read with raw; names, paths and messages go
    // through esc; counts go through num.
    auto raw = [&](std::string_view key, std::string_view def) { return cfg.Get(key, def); };
    auto esc = [&](std::string_view key, std::string_view def) {
        // A missing key gives its default unescaped; a present value is unescaped.
        const std::string marker = "\x01";
        const std::string value = cfg.Get(key, marker);
        return value == marker ? std::string(def) : ws::UnescapeFieldText(value);
    };
    auto num = [&](std::string_view key, long long def) {
        const std::string marker = "\x01";
        const std::string value = cfg.Get(key, marker);
        return value == marker ? def : ws::LeadingNumber(value);
    };
    BatchRecord& b = Batch();
    const std::string activeFolder = ws::ActiveProject().ProjectFolder.str();

    // The folder opened is the batch: a state file copied from another batch
    // or project must not send this batch's writes there.
    const std::string storedId = ws::Trim(raw("BatchID", id));
    const std::string storedFolder = raw("ProjectFolder", activeFolder);
    // A mismatch is only logged; the record still takes the opened id and the active project's
    // folder below.
    if (storedId != id || storedFolder != activeFolder)
        ws::AppLog("Batch load | state file names BatchID=" + storedId + " ProjectFolder=" + storedFolder +
                   "; opened as " + id + " of " + activeFolder);
    b.BatchID = id;
    b.ProjectFolder = activeFolder;

    b.BatchName = esc("BatchName", BuildDefaultBatchName(id));
    b.ProjectDataRoot = raw("ProjectDataRoot", ws::GetActiveDataRoot());
    b.SourceFolder = esc("SourceFolder", "");
    b.BoardRef = raw("BoardRef", "CURRENT");
    // The three stage board references fall back to the BoardRef read just above, so that line
    // must come first: a file holding only BoardRef=X gives X to all four.
    b.FilterBoardRef = raw("FilterBoardRef", b.BoardRef);
    b.TransformBoardRef = raw("TransformBoardRef", b.BoardRef);
    b.ReviewBoardRef = raw("ReviewBoardRef", b.BoardRef);
    b.FilterBoardAction = raw("FilterBoardAction", kBoardActionNone);
    b.TransformBoardAction = raw("TransformBoardAction", kBoardActionNone);
    b.ReviewBoardAction = raw("ReviewBoardAction", kBoardActionNone);
    // A file without route keys gives AUTO_LOCAL for filter and transform and BOARD_DEFAULT for
    // review, not the LMSTUDIO of an unsaved batch. Stored or default, each value goes through
    // CanonicalizeStageRoute for its stage.
    b.FilterProviderRouteKey = ws::CanonicalizeStageRoute(kBatchStageFilter, raw("FilterProviderRouteKey", "AUTO_LOCAL"));
    b.TransformProviderRouteKey =
        ws::CanonicalizeStageRoute(kBatchStageTransform, raw("TransformProviderRouteKey", "AUTO_LOCAL"));
    b.ReviewProviderRouteKey =
        ws::CanonicalizeStageRoute(kBatchStageReview, raw("ReviewProviderRouteKey", "BOARD_DEFAULT"));
    // Path defaults are built from the opened folder, so a state file that lacks them still points
    // into this batch.
    b.OutputRoot = esc("OutputRoot", folder + "/60_Item_Outputs/files");
    b.OutputSuffix = esc("OutputSuffix", kDefaultOutputSuffix);
    b.FilterSourceMode = raw("FilterSourceMode", kSourceModeRaw);
    b.RawItemCount = ClampToInt(num("RawItemCount", 0));
    b.ActiveItemCount = ClampToInt(num("ActiveItemCount", 0));
    b.MaxItemRetries = ClampToInt(num("MaxItemRetries", 1));
    b.FilterPromptPath = esc("FilterPromptPath", folder + "/40_Filter_Prompt.md");
    b.TransformPromptPath = esc("TransformPromptPath", folder + "/41_Transform_Prompt.md");
    b.FinalReviewPath = esc("FinalReviewPath", folder + "/70_Merged/Final_Review.md");
    b.LastMergedPath = esc("LastMergedPath", folder + "/70_Merged/merged_output.txt");
    b.LastSummary = esc("LastSummary", "");
    b.LastError = esc("LastError", "");
    b.CreatedAt = raw("CreatedAt", "");
    b.UpdatedAt = raw("UpdatedAt", "");
}

void ReadSourceConfig(const std::string& text) {
    // A blank source file leaves these fields as ResetBatchState and ReadBatchSection set them.
    if (ws::IsBlank(text)) return;
    const ws::CfgLines cfg(text);
    BatchRecord& b = Batch();
    // With no SourceFolder key, the default is the current value escaped, and unescaping turns it
    // back into itself, so the state file's folder stands.
    b.SourceFolder = ws::UnescapeFieldText(cfg.Get("SourceFolder", ws::EscapeFieldText(b.SourceFolder)));
    b.IncludedExtensions = ws::UnescapeFieldText(cfg.Get("IncludedExtensions", ""));
    b.ExcludedExtensions = ws::UnescapeFieldText(cfg.Get("ExcludedExtensions", ""));
    b.IncludeMasks = ws::UnescapeFieldText(cfg.Get("IncludeMasks", ""));
    b.ExcludeMasks = ws::UnescapeFieldText(cfg.Get("ExcludeMasks", ""));
    // Recursive defaults to 1 and IncludeHidden to 0; the two sizes stay 64-bit and are not
    // clamped.
    b.Recursive = ClampToInt(ws::LeadingNumber(cfg.Get("Recursive", "1")));
    b.IncludeHidden = ClampToInt(ws::LeadingNumber(cfg.Get("IncludeHidden", "0")));
    b.MinSizeBytes = ws::LeadingNumber(cfg.Get("MinSizeBytes", "0"));
    b.MaxSizeBytes = ws::LeadingNumber(cfg.Get("MaxSizeBytes", "0"));
}

void ReadSimpleFilter(const std::string& text) {
    // A blank rules file leaves the rules as ResetSimpleFilterRules set them.
    if (ws::IsBlank(text)) return;
    const ws::CfgLines cfg(text);
    SimpleFilterRecord& f = SimpleFilter();
    f.PathContains = ws::UnescapeFieldText(cfg.Get("PathContains", ""));
    f.PathNotContains = ws::UnescapeFieldText(cfg.Get("PathNotContains", ""));
    f.FileNameContains = ws::UnescapeFieldText(cfg.Get("FileNameContains", ""));
    f.ExtensionIs = ws::UnescapeFieldText(cfg.Get("ExtensionIs", ""));
    f.ExtensionIsNot = ws::UnescapeFieldText(cfg.Get("ExtensionIsNot", ""));
    f.SizeGreaterThan = ws::LeadingNumber(cfg.Get("SizeGreaterThan", "0"));
    f.SizeLessThan = ws::LeadingNumber(cfg.Get("SizeLessThan", "0"));
    f.StatusIs = ws::UnescapeFieldText(cfg.Get("StatusIs", ""));
    f.SourceMode = cfg.Get("SourceMode", kSourceModeRaw);
}

void WriteIfMissing(const std::string& path, const std::string& text) {
    // An existing file is never overwritten, so edited prompt templates survive every save.
    if (!path.empty() && !platform::PathExists(path)) ws::WriteTextFile(path, text);
}

}  // namespace

std::string FindLatestBatchFolder() {
    const std::string root = GetProjectBatchesRoot();
    if (root.empty()) return {};
    std::string latest;
    for (const std::string& name : ListBatchFolders(root))
        if (ws::FileExists(root + "/" + name + "/00_Batch_State.cfg") && name > latest) latest = name;
    return latest;
}

std::string GetNextBatchID() {
    const long long next = GreatestBatchNumber(ListBatchFolders(GetProjectBatchesRoot())) + 1;
    // No folder is made here, so CreateBatch can still take a later number if a folder appears in
    // between.
    return next > kLastBatchNumber ? std::string() : FormatBatchId(next);
}

std::string FindBatchFolderByName(std::string_view name) {
    // A name that normalizes to empty matches nothing.
    const std::string key = ws::NormalizeMatchKey(name);
    if (key.empty()) return {};
    const std::string root = GetProjectBatchesRoot();
    for (const std::string& folder : ListBatchFolders(root)) {
        // The first folder in listing order whose unescaped BatchName normalizes to the same key
        // is returned.
        const std::string text = ws::ReadTextFile(root + "/" + folder + "/00_Batch_State.cfg");
        if (ws::NormalizeMatchKey(ws::UnescapeFieldText(ws::GetCfgValue(text, "BatchName", ""))) == key)
            return root + "/" + folder;
    }
    return {};
}

bool CreateBatch(std::string_view name, std::string_view sourceFolder, std::string& message) {
    message.clear();
    const std::string projectFolder = ws::ActiveProject().ProjectFolder.str();
    if (ws::IsBlank(projectFolder)) {
        message = "Load a project first.";
        return false;
    }
    const std::string root = GetBatchesRootForFolder(projectFolder);
    const std::vector<std::string> existing = ListBatchFolders(root);
    // The number above every Batch_ folder, made here and nowhere else: a
    // folder that appears meanwhile (another process) moves on to the next.
    long long number = GreatestBatchNumber(existing) + 1;
    platform::CreateDirResult made = platform::CreateDirResult::Failed;
    // Each try claims its folder exclusively. AlreadyExists moves on to the next number; any other
    // result, made or failed, ends the loop and keeps that number.
    for (; number <= kLastBatchNumber; ++number) {
        made = platform::CreateDirectoryExclusive(root + "/" + FormatBatchId(number));
        if (made != platform::CreateDirResult::AlreadyExists) break;
    }
    // Reached when Batch_9999 exists or every later number was taken; the open batch has not been
    // touched yet.
    if (number > kLastBatchNumber) {
        message = "No free batch identifier is left.";
        return false;
    }
    const std::string id = FormatBatchId(number);

    ResetBatchState();
    ClearBatchItems();
    BatchRecord& b = Batch();
    b.BatchID = id;
    // A blank name becomes BuildDefaultBatchName of the id, and a blank source folder becomes the
    // project folder.
    b.BatchName = ws::IsBlank(name) ? BuildDefaultBatchName(id) : std::string(name);
    b.ProjectFolder = projectFolder;
    b.ProjectDataRoot = ws::GetActiveDataRoot();
    const std::string source = TrimFolderPath(sourceFolder);
    b.SourceFolder = source.empty() ? projectFolder : source;
    b.IncludeHidden = 0;
    // The paths are fixed from the new folder now, so the first save writes them into the state
    // file.
    const std::string folder = GetBatchFolderPath(projectFolder, id);
    b.OutputRoot = folder + "/60_Item_Outputs/files";
    b.FilterPromptPath = folder + "/40_Filter_Prompt.md";
    b.TransformPromptPath = folder + "/41_Transform_Prompt.md";
    b.FinalReviewPath = folder + "/70_Merged/Final_Review.md";
    b.LastMergedPath = folder + "/70_Merged/merged_output.txt";
    b.CreatedAt = ws::GetTimestamp();
    b.UpdatedAt = b.CreatedAt;
    ResetSimpleFilterRules();
    if (made == platform::CreateDirResult::Failed) {
        message = "Could not create the batch folder.";
        return false;
    }
    return SaveBatchState(message);
}

bool SaveBatchState(std::string& message) {
    message.clear();
    BatchRecord& b = Batch();
    if (ws::IsBlank(b.BatchID)) {
        message = "No batch is active.";
        return false;
    }
    if (!ws::EnsureFolder(GetCurrentBatchFolder())) {
        message = "Could not create the batch folder.";
        return false;
    }
    // The results of these three are not checked; only the batch folder is required to go on.
    ws::EnsureFolder(GetItemOutputsFolder());
    ws::EnsureFolder(GetItemOutputFilesFolder());
    ws::EnsureFolder(GetMergedFolder());
    b.UpdatedAt = ws::GetTimestamp();
    // CreatedAt is set once, by the first save that finds it blank; UpdatedAt changes on every
    // save.
    if (ws::IsBlank(b.CreatedAt)) b.CreatedAt = b.UpdatedAt;
    if (ws::IsBlank(b.FilterPromptPath)) b.FilterPromptPath = GetFilterPromptFilePath();
    if (ws::IsBlank(b.TransformPromptPath)) b.TransformPromptPath = GetTransformPromptFilePath();
    if (ws::IsBlank(b.FinalReviewPath)) b.FinalReviewPath = GetFinalReviewReportPath();
    if (ws::IsBlank(b.OutputRoot)) b.OutputRoot = GetItemOutputFilesFolder();
    if (ws::IsBlank(b.OutputSuffix)) b.OutputSuffix = kDefaultOutputSuffix;
    // The state file is the only write whose failure stops the save; the source, rule and prompt
    // writes below are not checked.
    if (const int err = detail::WriteError([] { return ws::WriteTextFile(GetBatchStateFilePath(), BuildBatchStateText()); })) {
        message = detail::WithSystemReason("Could not save the batch state", err);
        errno = err > 0 ? err : 0;  // for SaveBatchLists
        return false;
    }
    ws::WriteTextFile(GetSourceConfigFilePath(), BuildSourceConfigText());
    ws::WriteTextFile(GetFilterRulesFilePath(), BuildSimpleFilterText());
    WriteIfMissing(GetFilterPromptFilePath(), BuildDefaultFilterPrompt());
    WriteIfMissing(GetTransformPromptFilePath(), BuildDefaultTransformPrompt());
    message = "Batch state saved.";
    return true;
}

bool SaveBatchLists(std::string& message, int* systemError) {
    if (systemError) *systemError = 0;
    // Each failure sets the message and the error number together and returns false.
    const auto failed = [&](std::string text, int err) {
        message = std::move(text);
        if (systemError) *systemError = err;
        return false;
    };
    // The lists and the state files reach the disk together.
    platform::DurableBatch durable;
    int listError = 0;
    // All four lists are written even after one fails; only the first error number is kept.
    for (bool (*write)() : {WriteItemListFile, WriteFilterDecisionsFile, WriteActiveListFile, WriteItemStatusFile})
        if (const int err = detail::WriteError(write); err != 0 && listError == 0) listError = err;
    std::string saveMessage;
    // Cleared so that after a failed SaveBatchState, errno holds the number it set, or 0 when the
    // failure had no system cause.
    errno = 0;
    // The state save runs even when a list failed, and its failure is reported first.
    if (!SaveBatchState(saveMessage)) return failed(saveMessage, errno);
    if (listError != 0) return failed(detail::WithSystemReason("Could not save the batch lists", listError), listError);
    if (!platform::FlushDurableBatch()) return failed("Could not save the batch lists.", 0);
    return true;
}

bool LoadBatch(std::string_view batchId, std::string& message) {
    message.clear();
    const std::string id = ws::Trim(batchId);
    const std::string root = GetProjectBatchesRoot();
    const std::string folder = root + "/" + id;
    // Only an existing state file makes a folder a batch; one message covers an empty root, a bad
    // id and a missing file.
    if (root.empty() || !IsPlainFolderName(id) || !ws::FileExists(folder + "/00_Batch_State.cfg")) {
        message = "Batch not found: " + id;
        return false;
    }
    // Read before anything changes: a file that exists but cannot be read
    // must not load as defaults that a later save would write over it.
    const CfgText state = ReadChecked(folder + "/00_Batch_State.cfg");
    const CfgText source = ReadChecked(folder + "/10_Source_Config.cfg");
    const CfgText filter = ReadChecked(folder + "/30_Filter_Rules.cfg");
    // Only the Unreadable status stops the load; other statuses pass, and a blank text keeps that
    // section's defaults.
    for (const auto* read : {&state, &source, &filter}) {
        if (read->status == ws::TextReadStatus::Unreadable) {
            message = "Could not read the batch files of " + id + ".";
            return false;
        }
    }
    ResetBatchState();
    ClearBatchItems();
    // Must come before ReadSourceConfig, whose SourceFolder falls back to the value read here.
    ReadBatchSection(state.text, id, folder);
    ReadSourceConfig(source.text);
    ResetSimpleFilterRules();
    ReadSimpleFilter(filter.text);
    std::string itemsMessage;
    // The items' message is not passed on; the load reports success whatever LoadBatchItems finds.
    LoadBatchItems(itemsMessage);
    message = "Batch loaded: " + Batch().BatchName.str();
    return true;
}

bool LoadLatestBatch(std::string& message) {
    message.clear();
    const std::string latest = FindLatestBatchFolder();
    if (latest.empty()) {
        message = "No batch exists yet.";
        return false;
    }
    return LoadBatch(latest, message);
}

}  // namespace mardotel::batch_lab
