/*
 * Splits at the last '/': "/a" gives "/", "a" gives ".".
 */
#include "base/parent_folder.h"

namespace mardotel::base {

std::string_view ParentFolder(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string_view::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace mardotel::base
