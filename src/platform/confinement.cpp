#include "platform/confinement.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>

namespace mardotel::platform {

namespace {

// The kernel's interface, written out here because the system headers may
// be older than the running kernel (Debian 12's know ABI 2 at most). The
// structures only grow; a kernel that knows fewer fields accepts the larger
// structure while the fields it does not know are zero.
struct RulesetAttr {
    std::uint64_t handledAccessFs;
    std::uint64_t handledAccessNet;  // ABI 4; never handled here
    std::uint64_t scoped;            // ABI 6
};

struct __attribute__((packed)) PathBeneathAttr {
    std::uint64_t allowedAccess;
    std::int32_t parentFd;
};

constexpr std::uint32_t kCreateRulesetVersion = 1U << 0;
constexpr int kRulePathBeneath = 1;

constexpr std::uint64_t kWriteFile = 1ULL << 1;
constexpr std::uint64_t kReadFile = 1ULL << 2;
constexpr std::uint64_t kRemoveDir = 1ULL << 4;
constexpr std::uint64_t kRemoveFile = 1ULL << 5;
constexpr std::uint64_t kMakeChar = 1ULL << 6;
constexpr std::uint64_t kMakeDir = 1ULL << 7;
constexpr std::uint64_t kMakeReg = 1ULL << 8;
constexpr std::uint64_t kMakeSock = 1ULL << 9;
constexpr std::uint64_t kMakeFifo = 1ULL << 10;
constexpr std::uint64_t kMakeBlock = 1ULL << 11;
constexpr std::uint64_t kMakeSym = 1ULL << 12;
constexpr std::uint64_t kRefer = 1ULL << 13;     // ABI 2
constexpr std::uint64_t kTruncate = 1ULL << 14;  // ABI 3
constexpr std::uint64_t kIoctlDev = 1ULL << 15;  // ABI 5

constexpr std::uint64_t kScopeAbstractUnixSocket = 1ULL << 0;  // ABI 6
constexpr std::uint64_t kScopeSignal = 1ULL << 1;              // ABI 6

// Executing and listing folders are not handled, so they stay allowed
// everywhere; reading a file is handled so that secrets can be left out.
std::uint64_t HandledFs(int abi) {
    std::uint64_t rights = kWriteFile | kReadFile | kRemoveDir | kRemoveFile | kMakeChar | kMakeDir | kMakeReg |
                           kMakeSock | kMakeFifo | kMakeBlock | kMakeSym;
    if (abi >= 2) rights |= kRefer;
    if (abi >= 3) rights |= kTruncate;
    if (abi >= 5) rights |= kIoctlDev;
    return rights;
}

std::uint64_t Scoped(int abi) { return abi >= 6 ? kScopeSignal | kScopeAbstractUnixSocket : 0; }

// The rights that apply to a file rather than a folder's entries.
constexpr std::uint64_t kFileRights = kWriteFile | kReadFile | kTruncate | kIoctlDev;

long CreateRuleset(const RulesetAttr* attr, size_t size, std::uint32_t flags) {
    return ::syscall(__NR_landlock_create_ruleset, attr, size, flags);
}

std::string Errno(const std::string& what, const std::string& path) {
    return what + (path.empty() ? "" : " " + path) + ": " + std::strerror(errno);
}

// Adds `rights` beneath the object `fd` names; the descriptor is closed.
bool AddRule(int ruleset, int fd, std::uint64_t rights) {
    PathBeneathAttr rule{rights, fd};
    const long added = ::syscall(__NR_landlock_add_rule, ruleset, kRulePathBeneath, &rule, 0);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return added == 0;
}

bool AddPathRule(int ruleset, const std::string& path, std::uint64_t rights, std::string& reason) {
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) {
        reason = Errno("cannot open", path);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode)) rights &= kFileRights;
    if (!AddRule(ruleset, fd, rights)) {
        reason = Errno("cannot allow access beneath", path);
        return false;
    }
    return true;
}

std::string Canonical(const std::string& path) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer) != nullptr) return buffer;
    // A hidden folder that does not exist yet: its parent's canonical form.
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash + 1 == path.size()) return path;
    const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    if (::realpath(parent.c_str(), buffer) == nullptr) return path;
    const std::string base = buffer;
    return (base == "/" ? "" : base) + "/" + path.substr(slash + 1);
}

// True when `inner` is `outer` or lies beneath it (both canonical).
bool Beneath(const std::string& inner, const std::string& outer) {
    if (outer == "/") return true;
    return inner == outer || (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
                              inner[outer.size()] == '/');
}

// The folders from / down to the parent of `path` (canonical, absolute).
void AddAncestors(const std::string& path, std::set<std::string>& ancestors) {
    ancestors.insert("/");
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        ancestors.insert(path.substr(0, slash));
}

// Reading beneath every entry of every folder on the way to a hidden folder,
// but the entries that are themselves on a way or hidden. A link is left
// out: what it leads to has rules of its own, and a link to a hidden folder
// must not become a way into it.
bool AllowReadsAround(int ruleset, const std::set<std::string>& ancestors, const std::set<std::string>& hidden,
                      std::string& reason) {
    for (const std::string& folder : ancestors) {
        DIR* dir = ::opendir(folder.c_str());
        if (dir == nullptr) continue;  // nothing beneath it can be read then
        const int dirFd = ::dirfd(dir);
        bool ok = true;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            const std::string path = (folder == "/" ? "" : folder) + "/" + name;
            if (ancestors.count(path) != 0 || hidden.count(path) != 0) continue;
            const int fd = ::openat(dirFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) continue;
            struct stat st {};
            if (::fstat(fd, &st) != 0 || S_ISLNK(st.st_mode)) {
                ::close(fd);
                continue;
            }
            if (!AddRule(ruleset, fd, kReadFile)) {
                reason = Errno("cannot allow reading beneath", path);
                ok = false;
                break;
            }
        }
        ::closedir(dir);
        if (!ok) return false;
    }
    return true;
}

}  // namespace

PreparedConfinement::~PreparedConfinement() {
    if (fd_ >= 0) ::close(fd_);
}

bool PreparedConfinement::Enforce(std::string& reason) const {
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        reason = Errno("cannot drop new privileges", "");
        return false;
    }
    if (fd_ < 0 || ::syscall(__NR_landlock_restrict_self, fd_, 0) != 0) {
        reason = Errno("cannot enforce the Landlock rule set", "");
        return false;
    }
    return true;
}

int LandlockAbiVersion() {
    const long abi = CreateRuleset(nullptr, 0, kCreateRulesetVersion);
    return abi > 0 ? static_cast<int>(abi) : 0;
}

int UsableLandlockAbi() {
    const int abi = LandlockAbiVersion();
    const char* limit = std::getenv("MARDOTEL_CONFINE_MAX_ABI");
    if (limit == nullptr || *limit == '\0' || std::strspn(limit, "0123456789") != std::strlen(limit) ||
        std::strlen(limit) > 3)
        return abi;
    const int lowered = std::atoi(limit);
    return lowered < abi ? lowered : abi;
}

bool PrepareConfinement(const ConfinementRules& rules, PreparedConfinement& prepared, std::string& reason) {
    const int abi = UsableLandlockAbi();
    if (abi < 1) {
        reason = "Landlock is not available";
        return false;
    }
    std::set<std::string> hidden;
    std::set<std::string> ancestors;
    for (const std::string& folder : rules.hiddenFolders) {
        const std::string path = Canonical(folder);
        if (path.empty() || path[0] != '/') continue;
        hidden.insert(path);
        AddAncestors(path, ancestors);
    }
    for (const auto* allowed : {&rules.writableFolders, &rules.readableFolders})
        for (const std::string& folder : *allowed) {
            const std::string path = Canonical(folder);
            for (const std::string& secret : hidden)
                if (Beneath(secret, path)) {
                    reason = folder + " holds " + secret + ", which commands must not read";
                    return false;
                }
        }

    const std::uint64_t handled = HandledFs(abi);
    RulesetAttr attr{handled, 0, Scoped(abi)};
    const long ruleset = CreateRuleset(&attr, sizeof attr, 0);
    if (ruleset < 0) {
        reason = Errno("cannot create the Landlock rule set", "");
        return false;
    }
    const int fd = static_cast<int>(ruleset);
    bool ok = true;
    for (const std::string& folder : rules.writableFolders)
        if (ok) ok = AddPathRule(fd, folder, handled, reason);
    for (const std::string& file : rules.writableFiles)
        if (ok) ok = AddPathRule(fd, file, handled & kFileRights, reason);
    for (const std::string& folder : rules.readableFolders)
        if (ok) ok = AddPathRule(fd, folder, kReadFile, reason);
    if (ok) {
        if (hidden.empty())
            ok = AddPathRule(fd, "/", kReadFile, reason);
        else
            ok = AllowReadsAround(fd, ancestors, hidden, reason);
    }
    if (!ok) {
        ::close(fd);
        return false;
    }
    if (prepared.fd_ >= 0) ::close(prepared.fd_);
    prepared.fd_ = fd;
    prepared.abi_ = abi;
    return true;
}

bool Confine(const ConfinementRules& rules, std::string& reason) {
    PreparedConfinement prepared;
    return PrepareConfinement(rules, prepared, reason) && prepared.Enforce(reason);
}

}  // namespace mardotel::platform
