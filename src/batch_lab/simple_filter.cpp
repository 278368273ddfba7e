#include "batch_lab/simple_filter.h"

#include "batch_lab/batch_store.h"
#include "batch_lab/batch_words.h"
#include "batch_lab/rule_lists.h"
#include "workspace/path_util.h"
#include "workspace/text_util.h"

namespace mardotel::batch_lab {

namespace ws = mardotel::workspace;

namespace {

std::string Needle(std::string_view text) { return base::LowerAscii(base::TrimBlanks(text)); }

}  // namespace

bool MatchSimpleFilter(const BatchItem& item) {
    const SimpleFilterRecord& f = SimpleFilter();
    const std::string path = base::LowerAscii(item.SourcePath.str());
    if (!ws::IsBlank(f.PathContains) && path.find(Needle(f.PathContains)) == std::string::npos) return false;
    if (!ws::IsBlank(f.PathNotContains) && path.find(Needle(f.PathNotContains)) != std::string::npos) return false;
    if (!ws::IsBlank(f.FileNameContains) &&
        base::LowerAscii(ws::GetFileNamePart(item.SourcePath.str())).find(Needle(f.FileNameContains)) ==
            std::string::npos)
        return false;
    if (!ws::IsBlank(f.ExtensionIs) && !RuleListContains(f.ExtensionIs, item.Extension)) return false;
    if (!ws::IsBlank(f.ExtensionIsNot) && RuleListContains(f.ExtensionIsNot, item.Extension)) return false;
    if (f.SizeGreaterThan > 0 && !(item.FileSize > f.SizeGreaterThan)) return false;
    if (f.SizeLessThan > 0 && !(item.FileSize < f.SizeLessThan)) return false;
    if (!ws::IsBlank(f.StatusIs) &&
        ws::UpperAscii(ws::Trim(item.FilterStatus.str())) != ws::UpperAscii(ws::Trim(f.StatusIs.str())))
        return false;
    return true;
}

bool RunSimpleFilter(std::string& message) {
    message.clear();
    BatchRecord& b = Batch();
    if (BatchItems().empty()) {
        message = "The raw list is empty.";
        return false;
    }
    const std::string now = ws::GetTimestamp();
    int kept = 0;
    for (BatchItem& item : BatchItems()) {
        if (MatchSimpleFilter(item)) {
            item.FilterStatus = kFilterKeep;
            item.FilterReason = "Matched all simple filter rules.";
            ++kept;
        } else {
            item.FilterStatus = kFilterDrop;
            item.FilterReason = "Excluded by simple filter rules.";
        }
        item.UpdatedAt = now;
    }
    b.LastSummary = "Simple filter kept " + std::to_string(kept) + " items.";
    b.LastError.clear();
    if (!SaveBatchLists(message)) return false;
    message = b.LastSummary.str();
    return true;
}

}  // namespace mardotel::batch_lab
