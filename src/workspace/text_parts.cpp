/*
 * Picks the first non-blank line of a text and the lower-cased extension of a path's last
 * component, both read from views with no shared state.
 */
#include "workspace/text_parts.h"

#include "base/text.h"
#include "workspace/path_util.h"
#include "workspace/text_util.h"

namespace mardotel::workspace {

std::string GetFirstNonEmptyLine(std::string_view text) {
    size_t start = 0;
    // Using <= lets the empty piece after a final LF be examined; start then passes the size and
    // the loop ends.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string line = base::RemoveCr(text.substr(start, end - start));
        std::string trimmed = Trim(line);
        if (!trimmed.empty()) return trimmed;
        start = end + 1;
    }
    return {};
}

std::string GetFileExtension(std::string_view path) {
    // GetFileNamePart's part, as a view: asked once per listed file.
    std::string_view name = base::TrimBlanks(path);
    const size_t slash = name.find_last_of('/');
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    // Scans back for the last dot: "Dir/Notes.TXT" gives ".txt", "a.tar.gz" gives ".gz", while
    // "a.b\c" meets the backslash first and gives empty.
    for (size_t i = name.size(); i > 0; --i) {
        char c = name[i - 1];
        if (c == '/' || c == '\\') return {};
        if (c == '.') {
            std::string ext(name.substr(i - 1));
            for (char& ch : ext)
                if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
            return ext;
        }
    }
    return {};
}

}  // namespace mardotel::workspace
