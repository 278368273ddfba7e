/*
 * Resolves absolute paths to canonical form by walking them one component at a time and following
 * symbolic links, then tests containment on the result. Fold keeps a queue of pending components;
 * a link's target is pushed onto the front of the queue, and an absolute target restarts from the
 * root. Missing components are kept as written, so the path need not exist. CanonicalPathOrCleaned
 * falls back to a lexical fold when following links fails.
 */
#include "platform/canonical_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <string_view>
#include <vector>

#include "platform/fs.h"

namespace mardotel::platform {

namespace {

// The limit the kernel itself applies to links followed in one lookup.
constexpr int kMaxLinkHops = 40;

// Empty pieces from repeated or trailing slashes are dropped: "a//b/" gives a and b. They are
// inserted in order ahead of whatever was still pending.
void PushComponentsFront(std::deque<std::string>& pending, std::string_view path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    pending.insert(pending.begin(), parts.begin(), parts.end());
}

// "/a/b" becomes "/a"; for "/a" the slash is at 0, so the erase starts at 1 and leaves "/"; "/"
// stays "/".
void DropLastComponent(std::string& resolved) {
    const size_t slash = resolved.find_last_of('/');
    resolved.erase(slash == 0 ? 1 : slash);
}

// Folds the absolute, NUL-free `path`; without `followLinks` the fold is
// lexical and touches no file. False only for a link loop.
bool Fold(const std::string& path, bool followLinks, std::string& out) {
    std::deque<std::string> pending;
    PushComponentsFront(pending, path);
    std::string resolved = "/";
    int hops = 0;
    while (!pending.empty()) {
        const std::string part = std::move(pending.front());
        pending.pop_front();
        if (part == ".") continue;
        if (part == "..") {
            DropLastComponent(resolved);
            continue;
        }
        std::string candidate = resolved == "/" ? "/" + part : resolved + "/" + part;
        struct stat st {};
        // lstat looks at the link itself rather than its target. A failed lstat, such as for a
        // missing entry, keeps the component as written.
        if (!followLinks || lstat(candidate.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            // Missing or not a link: taken as written.
            resolved = std::move(candidate);
            continue;
        }
        // Hops are counted across the whole walk, not per component; the 41st link followed ends
        // the fold with false.
        if (++hops > kMaxLinkHops) return false;
        // The buffer is sized from st_size plus one, or 256 when st_size is 0. A read that fills
        // the buffer may be cut short, so the buffer doubles and the read is repeated.
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
        ssize_t n;
        while ((n = readlink(candidate.c_str(), target.data(), target.size())) >= static_cast<ssize_t>(target.size()))
            target.resize(target.size() * 2);
        if (n < 0) return false;
        target.resize(static_cast<size_t>(n));
        // An absolute target restarts from the root. A relative one resolves against the link's
        // directory, because the link's name was never appended to resolved.
        if (!target.empty() && target[0] == '/') resolved.assign(1, '/');
        PushComponentsFront(pending, target);
    }
    out = std::move(resolved);
    return true;
}

}  // namespace

bool CanonicalPath(const std::string& path, std::string& out) {
    out.clear();
    // An empty, relative or NUL-containing path is rejected, and out is left empty.
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return false;
    return Fold(path, true, out);
}

bool IsCanonicallyWithin(const std::string& path, const std::string& folder) {
    std::string p, f;
    if (!CanonicalPath(path, p) || !CanonicalPath(folder, f)) return false;
    // Everything is within the root. Otherwise the match must end at a component boundary, so
    // "/a/bc" is not within "/a/b".
    if (f == "/") return true;
    return p == f || (p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/');
}

std::string CanonicalPathOrCleaned(const std::string& path) {
    // A path with a NUL cannot be looked up and yields "/".
    if (path.find('\0') != std::string::npos) return "/";
    // A relative path is joined to the current directory before folding.
    const std::string absolute = !path.empty() && path[0] == '/' ? path : CurrentDirectory() + "/" + path;
    std::string out;
    if (Fold(absolute, true, out)) return out;
    Fold(absolute, false, out);  // lexical folding cannot fail
    return out;
}

}  // namespace mardotel::platform
