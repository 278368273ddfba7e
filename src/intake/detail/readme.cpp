/*
 * Finds and reads a folder's README. The folder is listed once, README.md is tried before
 * README.txt, and for each the case variants are ranked. The text of the first candidate whose
 * head can be read as a regular file is returned, normalised like ReadTextFile output.
 */
#include "intake/detail/readme.h"

#include <algorithm>
#include <vector>

#include "base/text.h"
#include "platform/file_head.h"
#include "platform/fs.h"
#include "workspace/text_file.h"

namespace mardotel::intake::detail {

namespace {

// The candidates named `exact` in any case, best first.
std::vector<std::string> Candidates(const std::vector<platform::DirEntry>& entries, std::string_view exact) {
    const std::string lower = base::LowerAscii(exact);
    std::vector<std::string> names;
    for (const platform::DirEntry& e : entries)
        if (!e.isSymlink && e.isRegular && base::LowerAscii(e.name) == lower) names.push_back(e.name);
    // Ranks 0 for the exact spelling, 1 for all lower case, 2 for any other. The stable sort keeps
    // the listing's order within each rank.
    const auto rank = [&](const std::string& name) { return name == exact ? 0 : name == lower ? 1 : 2; };
    std::stable_sort(names.begin(), names.end(),
                     [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
    return names;
}

}  // namespace

bool ReadReadmeText(std::string_view folder, std::string& text) {
    text.clear();
    const std::string dir(folder);
    std::vector<platform::DirEntry> entries;
    // An empty folder text or a failed listing gives false with empty text.
    if (dir.empty() || !platform::ListDirectory(dir, entries, true)) return false;
    for (const char* exact : {"README.md", "README.txt"}) {
        for (const std::string& name : Candidates(entries, exact)) {
            std::string bytes;
            // The listing said regular; the read itself refuses anything that
            // was swapped for a link or FIFO since.
            if (!platform::ReadRegularFileHead(dir + "/" + name, kReadmeReadLimit, bytes)) continue;
            text = workspace::NormalizeReadText(bytes);
            return true;
        }
    }
    return false;
}

}  // namespace mardotel::intake::detail
