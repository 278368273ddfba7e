// How the tool bridge reads, joins and compares paths that a model wrote.
// Two forms: the POSIX form is the program's own; the Windows form exists so
// that the bridge's routines can be checked against path texts written the
// Windows way ("Build\result.txt", "C:\P").
//
// POSIX form: separator '/', a '\' read as '/'; absolute is a leading '/'
// (so "\\host\x" too) or a drive form "C:/", which never joins under a root;
// prefixes compare with case. Windows form: separator '\', a '/' read as
// '\'; absolute is a leading "\\" or "X:\"; prefixes compare ASCII
// case-blind. Pure text routines: thread-safe, never fail.
#pragma once

#include <string>
#include <string_view>

namespace mardotel::platform {

class PathStyle {
public:
    static const PathStyle& Posix();
    static const PathStyle& Windows();
    // The form the program runs with (POSIX).
    static const PathStyle& Native();

    char Separator() const { return separator_; }
    // The text with every foreign separator turned into Separator().
    std::string WithSeparators(std::string_view path) const;
    // After WithSeparators: rooted, so never joined under a project folder.
    bool IsAbsolute(std::string_view path) const;
    // `folder` + Separator() + `name`, `folder` used as it is.
    std::string Join(std::string_view folder, std::string_view name) const;
    // Trailing separators (of either kind) removed.
    std::string WithoutTrailingSeparators(std::string_view path) const;
    // `path` begins with `prefix`, with case in the POSIX form.
    bool HasPrefix(std::string_view path, std::string_view prefix) const;
    bool IsPosix() const { return separator_ == '/'; }

private:
    constexpr explicit PathStyle(char separator) : separator_(separator) {}
    char separator_;
};

}  // namespace mardotel::platform
