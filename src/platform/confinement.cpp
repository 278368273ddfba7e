#include "platform/confinement.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace mardotel::platform {

namespace {

// The rights of ABI 1 that change the file system; REFER (moves and links
// across folders) joins them from ABI 2. Reading and executing are not
// handled, so they stay allowed everywhere.
constexpr std::uint64_t kWriteRightsAbi1 =
    LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
    LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
    LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
    LANDLOCK_ACCESS_FS_MAKE_SYM;
#ifdef LANDLOCK_ACCESS_FS_REFER
constexpr std::uint64_t kReferRight = LANDLOCK_ACCESS_FS_REFER;
#else
constexpr std::uint64_t kReferRight = 1ULL << 13;
#endif

long CreateRuleset(const landlock_ruleset_attr* attr, size_t size, std::uint32_t flags) {
    return ::syscall(__NR_landlock_create_ruleset, attr, size, flags);
}

std::string Errno(const std::string& what, const std::string& path) {
    return what + (path.empty() ? "" : " " + path) + ": " + std::strerror(errno);
}

bool AddPathRule(int ruleset, const std::string& path, std::uint64_t rights, std::string& reason) {
    const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) {
        reason = Errno("cannot open", path);
        return false;
    }
    landlock_path_beneath_attr rule{};
    rule.allowed_access = rights;
    rule.parent_fd = fd;
    const long added = ::syscall(__NR_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    if (added != 0) {
        reason = Errno("cannot allow writes beneath", path);
        return false;
    }
    return true;
}

}  // namespace

int LandlockAbiVersion() {
    const long abi = CreateRuleset(nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    return abi > 0 ? static_cast<int>(abi) : 0;
}

bool ConfineWrites(const std::vector<std::string>& writableFolders, const std::vector<std::string>& writableFiles,
                   std::string& reason) {
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        reason = Errno("cannot drop new privileges", "");
        return false;
    }
    const pid_t parent = ::getppid();
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
        reason = Errno("cannot bind to the parent's life", "");
        return false;
    }
    // The parent may have died before the signal was bound.
    if (::getppid() != parent) {
        reason = "the parent has ended";
        return false;
    }
    const int abi = LandlockAbiVersion();
    if (abi < 1) {
        reason = "Landlock is not available";
        return false;
    }
    const std::uint64_t handled = kWriteRightsAbi1 | (abi >= 2 ? kReferRight : 0);
    landlock_ruleset_attr attr{};
    attr.handled_access_fs = handled;
    const long ruleset = CreateRuleset(&attr, sizeof attr, 0);
    if (ruleset < 0) {
        reason = Errno("cannot create the Landlock rule set", "");
        return false;
    }
    const int fd = static_cast<int>(ruleset);
    bool ok = true;
    for (const std::string& folder : writableFolders)
        if (ok) ok = AddPathRule(fd, folder, handled, reason);
    // On a file only the rights that apply to files.
    for (const std::string& file : writableFiles)
        if (ok) ok = AddPathRule(fd, file, LANDLOCK_ACCESS_FS_WRITE_FILE, reason);
    if (ok && ::syscall(__NR_landlock_restrict_self, fd, 0) != 0) {
        reason = Errno("cannot enforce the Landlock rule set", "");
        ok = false;
    }
    ::close(fd);
    return ok;
}

}  // namespace mardotel::platform
