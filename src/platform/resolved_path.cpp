/*
 * Turns a path into an absolute one. It drops trailing components until realpath accepts the rest,
 * then applies the dropped components lexically on top of that resolved base. A path that
 * detail::IsRefusedPath rejects becomes "/".
 */
#include "platform/resolved_path.h"

#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/detail/path_guard.h"
#include "platform/fs.h"

namespace mardotel::platform {

namespace {

// Empty components are skipped, so "//a/" gives ["a"] and "" gives none. For "/a" the first slash
// yields nothing, then "a" is taken, and start passes the end.
std::vector<std::string> SplitComponents(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool RealPath(const std::string& path, std::string& out) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return false;
    out = resolved;
    std::free(resolved);
    return true;
}

}  // namespace

std::string ResolvePathLinks(const std::string& path) {
    if (detail::IsRefusedPath(path)) return "/";
    // A relative path is joined to CurrentDirectory before splitting, so the probing below always
    // starts from "/".
    std::string absolute = !path.empty() && path[0] == '/' ? path : CurrentDirectory() + "/" + path;
    std::vector<std::string> parts = SplitComponents(absolute);
    // Drop components from the end until the rest exists and resolves.
    std::vector<std::string> tail;
    std::string base = "/";
    while (!parts.empty()) {
        std::string prefix;
        for (const std::string& p : parts) prefix += "/" + p;
        // Example: "/tmp/new/../x" with only /tmp existing. The probes fail until "/tmp", so base
        // is "/tmp" and tail is x, .., new. Replayed in reverse, this gives "/tmp/x".
        if (RealPath(prefix, base)) break;
        tail.push_back(parts.back());
        parts.pop_back();
        base = "/";
    }
    std::vector<std::string> result = SplitComponents(base);
    for (auto it = tail.rbegin(); it != tail.rend(); ++it) {
        if (*it == ".") continue;
        if (*it == "..") {
            // ".." at the root stays at the root.
            if (!result.empty()) result.pop_back();
            continue;
        }
        result.push_back(*it);
    }
    std::string out;
    for (const std::string& p : result) out += "/" + p;
    // The result is empty only when everything resolved to the root.
    return out.empty() ? "/" : out;
}

}  // namespace mardotel::platform
