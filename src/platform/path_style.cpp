/*
 * Two shared, immutable styles differ only in their separator. Each routine is text work keyed on
 * it, and IsAbsolute normalises through WithSeparators first.
 */
#include "platform/path_style.h"

#include "base/text.h"

namespace mardotel::platform {

const PathStyle& PathStyle::Posix() {
    static const PathStyle style('/');
    return style;
}

const PathStyle& PathStyle::Windows() {
    static const PathStyle style('\\');
    return style;
}

const PathStyle& PathStyle::Native() { return Posix(); }

std::string PathStyle::WithSeparators(std::string_view path) const {
    // For POSIX the foreign one is '\\', so "a\\b" becomes "a/b".
    const char foreign = separator_ == '/' ? '\\' : '/';
    std::string out(path);
    for (char& c : out)
        if (c == foreign) c = separator_;
    return out;
}

bool PathStyle::IsAbsolute(std::string_view path) const {
    const std::string p = WithSeparators(path);
    // A doubled leading separator: "\\\\host\\x" in the Windows form.
    if (p.size() >= 2 && p[0] == separator_ && p[1] == separator_) return true;
    // Drive form: "C:\\P" counts as absolute in both forms once normalised.
    if (p.size() >= 3 && p[1] == ':' && p[2] == separator_) return true;
    return IsPosix() && !p.empty() && p[0] == '/';
}

std::string PathStyle::Join(std::string_view folder, std::string_view name) const {
    std::string out(folder);
    out += separator_;
    out += name;
    return out;
}

std::string PathStyle::WithoutTrailingSeparators(std::string_view path) const {
    while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
    return std::string(path);
}

bool PathStyle::HasPrefix(std::string_view path, std::string_view prefix) const {
    if (path.size() < prefix.size()) return false;
    if (IsPosix()) return path.substr(0, prefix.size()) == prefix;
    // Windows form: "c:\\p\\x" has the prefix "C:\\P", since both sides are upper-cased first.
    return base::UpperAscii(path.substr(0, prefix.size())) == base::UpperAscii(prefix);
}

}  // namespace mardotel::platform
