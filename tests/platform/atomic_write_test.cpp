// Whole-file writes under hostile conditions: odd umasks, NUL bytes in paths,
// writers killed part-way, and the clean-up of what killed writers leave.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/exclusive_dir.h"
#include "platform/file_probe.h"
#include "platform/file_stream.h"
#include "platform/fs.h"
#include "platform/write_failure.h"
#include "support/file_modes.h"
#include "support/kill_harness.h"
#include "support/temp_dir.h"

namespace mardotel::platform {
namespace {

using mardotel::testing::DeadPid;
using mardotel::testing::ModeBits;
using mardotel::testing::RawExists;
using mardotel::testing::ReadRaw;
using mardotel::testing::TempDir;
using mardotel::testing::UmaskScope;
using mardotel::testing::WriteRaw;

// Every name below `folder` with its bytes ("/" after a folder's name).
std::map<std::string, std::string> Tree(const std::string& folder) {
    std::map<std::string, std::string> out;
    std::vector<DirEntry> entries;
    ListDirectory(folder, entries, true);
    for (const DirEntry& e : entries) {
        const std::string full = folder + "/" + e.name;
        if (e.isDirectory) {
            out[e.name + "/"] = "";
            for (const auto& [name, bytes] : Tree(full)) out[e.name + "/" + name] = bytes;
        } else {
            out[e.name] = ReadRaw(full);
        }
    }
    return out;
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    std::vector<DirEntry> entries;
    ListDirectory(folder, entries, true);
    for (const DirEntry& e : entries) names.push_back(e.name);
    return names;
}

// Writes as on a file system without unnamed files, with named temporaries.
template <typename Write>
auto Named(Write write) {
    return [write](const std::string& path, const std::string& bytes) {
        InjectFileFault(FileOp::Unnamed, 1000);
        const bool ok = write(path, bytes);
        ClearFileFaults();
        return ok;
    };
}

bool StreamReplace(const std::string& path, const std::string& bytes) {
    FileWriteStream out;
    return out.OpenReplace(path) && out.Write(bytes) && out.Commit();
}

bool StreamAppend(const std::string& path, const std::string& bytes) {
    FileWriteStream out;
    return out.OpenAppend(path) && out.Write(bytes) && out.Commit();
}

// A new file gets 0666 less the umask from every writer; a replaced file
// keeps its bits whatever the umask.
TEST(FileModes, NewFilesFollowTheUmaskAndReplacedFilesKeepTheirBits) {
    struct Writer {
        const char* name;
        std::function<bool(const std::string&, const std::string&)> write;
    };
    const auto atomic = [](const std::string& p, const std::string& b) { return WriteFileAtomic(p, b); };
    const Writer writers[] = {
        {"atomic", atomic},
        {"atomic, named temporary", Named(atomic)},
        {"append", [](const std::string& p, const std::string& b) { return AppendFileBytes(p, b); }},
        {"stream replace", StreamReplace},
        {"stream replace, named temporary", Named(StreamReplace)},
        {"stream append", StreamAppend},
    };
    const mode_t masks[] = {077, 022, 002, 0, 027};
    TempDir dir;
    int n = 0;
    for (const Writer& w : writers) {
        for (mode_t mask : masks) {
            SCOPED_TRACE(std::string(w.name) + ", umask 0" + std::to_string(mask >> 6) +
                         std::to_string((mask >> 3) & 7) + std::to_string(mask & 7));
            const std::string path = dir / ("f" + std::to_string(n++));
            UmaskScope umask(mask);
            ASSERT_TRUE(w.write(path, "new"));
            EXPECT_EQ(ModeBits(path), 0666u & ~mask);
            ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
            ASSERT_TRUE(w.write(path, "again"));
            EXPECT_EQ(ModeBits(path), 0640u);
        }
    }
}

TEST(FileModes, AnExactModeHoldsForNewAndReplacedFiles) {
    TempDir dir;
    UmaskScope umask(0);
    ASSERT_TRUE(WriteFileAtomicWithMode(dir / "new.cfg", "keys", 0600));
    EXPECT_EQ(ModeBits(dir / "new.cfg"), 0600u);
    WriteRaw(dir / "old.cfg", "old keys");
    ASSERT_EQ(::chmod((dir / "old.cfg").c_str(), 0644), 0);
    ASSERT_TRUE(WriteFileAtomicWithMode(dir / "old.cfg", "new keys", 0600));
    EXPECT_EQ(ModeBits(dir / "old.cfg"), 0600u);
    EXPECT_EQ(ReadRaw(dir / "old.cfg"), "new keys");
    // The given bits of a new file stand whatever the umask; an existing file
    // keeps its own.
    ASSERT_TRUE(WriteFileAtomic(dir / "given.cfg", "x", 0640));
    EXPECT_EQ(ModeBits(dir / "given.cfg"), 0640u);
    ASSERT_TRUE(WriteFileAtomic(dir / "old.cfg", "x", 0666));
    EXPECT_EQ(ModeBits(dir / "old.cfg"), 0600u);
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"given.cfg", "new.cfg", "old.cfg"}));
}

// What a target that is no regular file is, read without following it.
struct NodeSeen {
    mode_t type = 0;
    dev_t rdev = 0;
    std::string linkTo;
    bool operator==(const NodeSeen&) const = default;
};

NodeSeen SeeNode(const std::string& path) {
    struct stat st {};
    NodeSeen seen;
    if (::lstat(path.c_str(), &st) != 0) return seen;
    seen.type = st.st_mode & S_IFMT;
    seen.rdev = st.st_rdev;
    if (S_ISLNK(st.st_mode)) {
        char target[512];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
        if (n > 0) seen.linkTo.assign(target, static_cast<size_t>(n));
    }
    return seen;
}

// Only a regular file is ever replaced, by every writer that replaces: a
// device node (a copy of /dev/full here), a FIFO, a socket and links of
// every kind keep their node, the file a link points at keeps its bytes, and
// the failure names the path. No temporary is left beside them.
TEST(NotARegularFile, IsRefusedAndKeptByEveryReplacingWriter) {
    TempDir dir;
    WriteRaw(dir / "real.txt", "keep me");
    const std::string device = dir / "full";
    // Creating device nodes needs root; without it that row is left out.
    const bool haveDevice = ::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = dir / "sock";
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::symlink("real.txt", (dir / "to-real").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere.txt", (dir / "dangling").c_str()), 0);
    ASSERT_EQ(::symlink("fifo", (dir / "to-fifo").c_str()), 0);

    std::vector<std::string> targets = {"fifo", "sock", "to-real", "dangling", "to-fifo"};
    if (haveDevice) targets.push_back("full");
    const std::vector<std::pair<const char*, std::function<bool(const std::string&, const std::string&)>>> writers = {
        {"atomic", [](const std::string& p, const std::string& b) { return WriteFileAtomic(p, b); }},
        {"atomic, named temporary", Named([](const std::string& p, const std::string& b) { return WriteFileAtomic(p, b); })},
        {"atomic with mode", [](const std::string& p, const std::string& b) { return WriteFileAtomicWithMode(p, b, 0600); }},
        {"stream", StreamReplace},
        {"copy", [&dir](const std::string& p, const std::string&) { return CopyFileBytes(dir / "real.txt", p); }},
    };
    const auto before = Names(dir.path());
    for (const std::string& name : targets) {
        const std::string path = dir / name;
        const NodeSeen node = SeeNode(path);
        for (const auto& [what, write] : writers) {
            SCOPED_TRACE(name + " by " + what);
            EXPECT_FALSE(write(path, "new bytes"));
            EXPECT_EQ(SeeNode(path), node);
            if (std::string(what).starts_with("atomic")) {
                EXPECT_EQ(LastWriteFailure(), path + " is not a regular file.");
            }
        }
    }
    EXPECT_EQ(ReadRaw(dir / "real.txt"), "keep me");
    EXPECT_FALSE(RawExists(dir / "nowhere.txt"));
    EXPECT_EQ(Names(dir.path()), before);
    ::close(sock);

    // A regular file is still replaced, and the failure text is gone.
    EXPECT_TRUE(WriteFileAtomic(dir / "real.txt", "new"));
    EXPECT_EQ(LastWriteFailure(), "");
    EXPECT_EQ(ReadRaw(dir / "real.txt"), "new");
}

// A path with a NUL byte inside names no file: every call refuses it before it
// touches the file system, though the path cut at the NUL exists.
TEST(NulPaths, EveryCallRefusesThemAndTouchesNothing) {
    TempDir dir;
    WriteRaw(dir / "a", "A");
    ASSERT_TRUE(MakeDirectory(dir / "sub"));
    WriteRaw(dir / "sub/f", "F");
    const auto nul = [&](const std::string& name) { return dir / name + std::string(1, '\0') + "tail"; };
    const std::map<std::string, std::string> before = Tree(dir.path());

    std::string bytes;
    FileInfo info;
    std::vector<DirEntry> entries;
    struct Case {
        const char* call;
        std::function<bool()> run;  // true when the call claims success
    };
    const Case cases[] = {
        {"ReadFileBytes", [&] { return ReadFileBytes(nul("a"), bytes) != ReadResult::Failed; }},
        {"WriteFileAtomic", [&] { return WriteFileAtomic(nul("new"), "x"); }},
        {"WriteFileAtomic over", [&] { return WriteFileAtomic(nul("a"), "x"); }},
        {"WriteFileAtomicWithMode", [&] { return WriteFileAtomicWithMode(nul("new"), "x", 0600); }},
        {"AppendFileBytes", [&] { return AppendFileBytes(nul("a"), "x"); }},
        {"AppendFileBytes new", [&] { return AppendFileBytes(nul("log"), "x"); }},
        {"IsRegularFile", [&] { return IsRegularFile(nul("a")); }},
        {"IsDirectory", [&] { return IsDirectory(nul("sub")); }},
        {"PathExists", [&] { return PathExists(nul("a")); }},
        {"MakeDirectory", [&] { return MakeDirectory(nul("d")); }},
        {"MakeDirectories", [&] { return MakeDirectories(nul("d") + "/e"); }},
        {"RemoveFile", [&] { return RemoveFile(nul("a")); }},
        {"RemoveEmptyDirectory", [&] { return RemoveEmptyDirectory(nul("sub")); }},
        {"RemoveTree", [&] { return RemoveTree(nul("sub")); }},
        {"RenamePath from", [&] { return RenamePath(nul("a"), dir / "b"); }},
        {"RenamePath to", [&] { return RenamePath(dir / "a", nul("b")); }},
        {"CopyFileBytes from", [&] { return CopyFileBytes(nul("a"), dir / "c"); }},
        {"CopyFileBytes to", [&] { return CopyFileBytes(dir / "a", nul("c")); }},
        {"SetFileMode", [&] { return SetFileMode(nul("a"), 0600); }},
        {"GetFileInfo", [&] { return GetFileInfo(nul("a"), info); }},
        {"ListDirectory", [&] { return ListDirectory(nul("sub"), entries); }},
        {"CreateDirectoryExclusive",
         [&] { return CreateDirectoryExclusive(nul("x")) != CreateDirResult::Failed; }},
        {"CanOpenFileForReading", [&] { return CanOpenFileForReading(nul("a")); }},
        {"FileReadStream", [&] {
             FileReadStream in;
             const bool opened = in.Open(nul("a"));
             EXPECT_EQ(in.error(), kFileErrorAccess);
             return opened;
         }},
        {"FileWriteStream replace", [&] {
             FileWriteStream out;
             const bool opened = out.OpenReplace(nul("a"));
             EXPECT_EQ(out.error(), kFileErrorAccess);
             return opened && out.Write("x") && out.Commit();
         }},
        {"FileWriteStream append", [&] {
             FileWriteStream out;
             const bool opened = out.OpenAppend(nul("a"));
             EXPECT_EQ(out.error(), kFileErrorAccess);
             return opened && out.Write("x") && out.Commit();
         }},
    };
    for (const Case& c : cases) {
        errno = 0;
        EXPECT_FALSE(c.run()) << c.call;
        EXPECT_EQ(Tree(dir.path()), before) << c.call;
    }
    errno = 0;
    EXPECT_FALSE(WriteFileAtomic(nul("a"), "x"));
    EXPECT_EQ(errno, EINVAL);
}

// A replacing stream killed part-way (a download, say) leaves the old file
// and nothing else: the new data has no name until it is complete.
TEST(KilledStream, LeavesNoPartFileBehind) {
    TempDir dir;
    const std::string path = dir / "model.bin";
    WriteRaw(path, "old");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        FileWriteStream out;
        const bool writing = out.OpenReplace(path) && out.Write(std::string(1 << 20, 'n'));
        (void)!::write(ready[1], writing ? "w" : "f", 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char state = 0;
    EXPECT_EQ(::read(ready[0], &state, 1), 1);
    ::close(ready[0]);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(state, 'w');
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"model.bin"});
    EXPECT_EQ(ReadRaw(path), "old");
}

TEST(StaleTempFiles, OnlyTheTemporariesOfDeadWritersGo) {
    TempDir dir;
    const std::string dead = std::to_string(DeadPid());
    const std::string self = std::to_string(::getpid());
    const std::string parent = std::to_string(::getppid());
    struct Case {
        std::string name;
        bool removed;
    };
    const Case cases[] = {
        {"Mardotel.cfg.tmp-" + dead + "-0-0badcafe", true},
        {".hidden.cfg.tmp-" + dead + "-17-DEADBEEF", true},
        {"a.tmp-b.md.tmp-" + dead + "-2-01234567", true},
        {"Mardotel.cfg.tmp-" + self + "-0-0badcafe", false},    // this process is writing it
        {"Mardotel.cfg.tmp-" + parent + "-0-0badcafe", false},  // a live writer
        {"Mardotel.cfg.tmp-" + dead + "-0-0badcafg", false},    // not the atomic write's name
        {"Mardotel.cfg.tmp-" + dead + "-0-0badcaf", false},
        {"Mardotel.cfg.tmp-" + dead + "-0-0badcafe0", false},
        {"Mardotel.cfg.tmp-" + dead + "--0badcafe", false},
        {"Mardotel.cfg.tmp--0-0badcafe", false},
        {"Mardotel.cfg.tmp-x" + dead + "-0-0badcafe", false},
        {".tmp-" + dead + "-0-0badcafe", false},  // no target name
        {"Mardotel.cfg", false},
        {"download.bin.part-Ab12Cd", false},
    };
    for (const Case& c : cases) WriteRaw(dir / c.name, "secret");
    ASSERT_TRUE(MakeDirectory(dir / ("folder.tmp-" + dead + "-0-0badcafe")));
    WriteRaw(dir / ("sub/deeper.tmp-" + dead + "-0-0badcafe"), "not this folder");
    ASSERT_EQ(::symlink("Mardotel.cfg", (dir / ("link.tmp-" + dead + "-0-0badcafe")).c_str()), 0);

    EXPECT_EQ(RemoveStaleTempFiles(dir.path()), 3);
    for (const Case& c : cases) EXPECT_EQ(RawExists(dir / c.name), !c.removed) << c.name;
    EXPECT_TRUE(IsDirectory(dir / ("folder.tmp-" + dead + "-0-0badcafe")));
    EXPECT_TRUE(RawExists(dir / ("sub/deeper.tmp-" + dead + "-0-0badcafe")));
    EXPECT_TRUE(PathExists(dir / ("link.tmp-" + dead + "-0-0badcafe")));
    EXPECT_EQ(RemoveStaleTempFiles(dir.path()), 0);
    EXPECT_EQ(RemoveStaleTempFiles(dir / "missing"), 0);
    EXPECT_EQ(RemoveStaleTempFiles(""), 0);
}

// The deep sweep reaches every folder below the one given, but never leaves
// the tree through a link, and keeps what live writers hold.
TEST(StaleTempFiles, TheDeepSweepReachesNestedFoldersButNotThroughLinks) {
    TempDir dir;
    TempDir outside;
    const std::string dead = std::to_string(DeadPid());
    const std::string self = std::to_string(::getpid());
    const std::string stale = ".tmp-" + dead + "-3-0badcafe";
    const std::vector<std::string> nested = {
        "top.cfg" + stale,
        "40_Cycles/Cycle_0002/60_State.cfg" + stale,
        "40_Cycles/Cycle_0002/10_Board_Discussion/Round.md" + stale,
        "Build/ProviderRuns/codex/run-1/prompt.md" + stale,
    };
    for (const std::string& name : nested) WriteRaw(dir / name, "copy");
    const std::string live = "40_Cycles/Cycle_0002/live.cfg.tmp-" + self + "-0-0badcafe";
    WriteRaw(dir / live, "mine");
    WriteRaw(outside / ("kept.cfg" + stale), "not in the tree");
    ASSERT_EQ(::symlink(outside.path().c_str(), (dir / "40_Cycles/linked").c_str()), 0);

    EXPECT_EQ(RemoveStaleTempFilesBelow(dir.path()), static_cast<int>(nested.size()));
    for (const std::string& name : nested) EXPECT_FALSE(RawExists(dir / name)) << name;
    EXPECT_TRUE(RawExists(dir / live));
    EXPECT_TRUE(RawExists(outside / ("kept.cfg" + stale)));
    EXPECT_TRUE(IsDirectory(dir / "40_Cycles/Cycle_0002/10_Board_Discussion"));
    EXPECT_EQ(RemoveStaleTempFilesBelow(dir / "missing"), 0);
}

// A writer killed at any moment of a save leaves the old or the new text in
// full, and the clean-up leaves no temporary behind; with unnamed files and,
// as on file systems without them, with named temporaries.
class KilledWriter : public ::testing::TestWithParam<bool> {};

TEST_P(KilledWriter, LeavesOldOrNewInFullAndNoTemporaryAfterCleanUp) {
    const bool named = GetParam();
    TempDir dir;
    const std::string path = dir / "state.cfg";
    const std::string oldText(96 * 1024, 'o');
    const std::string newText(80 * 1024, 'n');
    ASSERT_TRUE(WriteFileAtomic(path, oldText));
    int leftovers = 0;
    int newSeen = 0;
    const int rounds = mardotel::testing::RunKillRounds(
        200, std::chrono::microseconds(12000),
        [&] {
            if (named) InjectFileFault(FileOp::Unnamed, 1 << 30);
            for (;;) WriteFileAtomic(path, newText);
        },
        [&](const mardotel::testing::KillRound&) {
            const std::string now = ReadRaw(path);
            ASSERT_TRUE(now == oldText || now == newText) << "size " << now.size();
            newSeen += now == newText;
            leftovers += RemoveStaleTempFiles(dir.path());
            ASSERT_EQ(Names(dir.path()), std::vector<std::string>{"state.cfg"});
            ASSERT_TRUE(WriteFileAtomic(path, oldText));
        });
    EXPECT_EQ(rounds, 200);
    // How the kills fell, for a look at a run: after the first save ended,
    // and between a temporary's naming and its rename.
    RecordProperty("new_text_seen", newSeen);
    RecordProperty("temporaries_cleared", leftovers);
}

INSTANTIATE_TEST_SUITE_P(Temporaries, KilledWriter, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Named" : "Unnamed";
                         });

}  // namespace
}  // namespace mardotel::platform
