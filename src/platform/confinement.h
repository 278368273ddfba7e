// Confinement of a process before it runs a command it was handed, through
// Landlock: no new privileges (no set-uid gain), then
//   - writes, creation, removal, links and renames, truncation (Landlock ABI
//     3 and later) and device ioctls (ABI 5 and later) only beneath the
//     writable folders and on the writable files;
//   - reading files everywhere but beneath the hidden folders: every entry
//     along the path from / to a hidden folder that is not on that path is
//     allowed when the rule set is built, the hidden folder is not. A
//     writable or readable folder is allowed even beneath a hidden one.
//     Names stay listable everywhere; what is made later in a folder along
//     such a path (say a new file in /) is not readable;
//   - from ABI 6, no signals to and no connection to the abstract unix
//     sockets of processes outside the confined process's own domain (the
//     processes it starts share it).
// Running programs and the network stay open. What is enforced holds for
// the process and everything it starts afterwards, across exec; it cannot be
// undone.
//
// Building and enforcing are apart so that a helper builds the rule set,
// reports what fails, and only then forks the process that enforces it.
// Calls no other part of the system; failures are results.
#pragma once

#include <string>
#include <vector>

namespace mardotel::platform {

// The highest Landlock ABI this kernel offers; 0 when it has none (too old,
// switched off, or the call is refused).
int LandlockAbiVersion();

// The ABI the rule sets are built for: the kernel's, lowered to the whole
// number in MARDOTEL_CONFINE_MAX_ABI when that is smaller (the variable
// never raises it), so an older kernel's confinement can be tried here.
int UsableLandlockAbi();

struct ConfinementRules {
    std::vector<std::string> writableFolders;
    std::vector<std::string> writableFiles;
    std::vector<std::string> readableFolders;
    std::vector<std::string> hiddenFolders;  // need not exist
};

// A rule set built and not yet enforced; owns its descriptor.
class PreparedConfinement {
public:
    PreparedConfinement() = default;
    ~PreparedConfinement();
    PreparedConfinement(const PreparedConfinement&) = delete;
    PreparedConfinement& operator=(const PreparedConfinement&) = delete;

    int Abi() const { return abi_; }
    // No new privileges, then the rule set on the calling process. False
    // with the reason when a step fails (the process is then not fully
    // confined and must not run the command).
    bool Enforce(std::string& reason) const;

private:
    friend bool PrepareConfinement(const ConfinementRules&, PreparedConfinement&, std::string&);
    int fd_ = -1;
    int abi_ = 0;
};

// False, with the reason, when any step fails: Landlock missing is "Landlock
// is not available"; a writable or readable folder or file that cannot be
// opened fails the whole; so does a writable or readable folder that holds a
// hidden one, since nothing beneath an allowed folder can be taken back.
bool PrepareConfinement(const ConfinementRules& rules, PreparedConfinement& prepared, std::string& reason);

// PrepareConfinement and Enforce on the calling process.
bool Confine(const ConfinementRules& rules, std::string& reason);

}  // namespace mardotel::platform
