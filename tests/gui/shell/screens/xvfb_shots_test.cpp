// The real program's windows on a real X server: Xvfb (one 1920 x 1080
// screen, no listening on TCP) started and ended by the test, the program
// copied into a temporary program folder, driven with xdotool, the root window
// saved by the grabber into screenshots/xvfb/: the dashboard without and with
// a project, the input box, the picker, the snapshot dialog and the folder
// browser. The windows lie where they were placed (no window manager) and
// the bands are in the palette's exact colours. Also: the window holds the
// project it loads against a second run, and it repaints while an opener runs;
// the Action Cycle window, its stage text editor and Record Audio; a cycle
// run from the window, its wait dialog, and a dictation into the editor; the
// Board of Experts window and the expert editor; the goal windows over an
// adopted project, the refinement's wait dialog and Logs / Status with and
// without a project.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "../../windows/screens/goal_layouts.h"
#include "../offscreen_host.h"
#include "boards/active_board.h"
#include "boards/board_presets.h"
#include "boards/expert_library.h"
#include "cli/program_child.h"
#include "cycle/records/board_gate_files.h"
#include "cycle/steps/action_cycle_fixture.h"
#include "cycle/steps/step_fixture.h"
#include "cycle/steps/step_routes.h"
#include "gui/shell/dashboard.h"
#include "gui/shell/dialog_toolkit.h"
#include "gui/shell/project_dialogs.h"
#include "gui/shell/snapshot_dialog.h"
#include "platform/process.h"
#include "project/project_lifecycle.h"
#include "providers/eligible_provider.h"
#include "support/loopback_server.h"
#include "support/openai_double.h"
#include "workspace/provider_records.h"
#include "workspace/provider_registry.h"
#include "workspace/text_util.h"
#include "window_shots.h"

namespace mardotel::gui {
namespace {

using testing::PixelMismatch;
using Env = std::vector<std::pair<std::string, std::string>>;

// Xvfb on the first free display, which it reports through -displayfd. A
// server that reported its display but takes no client (seen once on a
// loaded machine, where the program then found no display) is ended and
// started again, at most three times; what Xvfb said goes to `log`.
class XServer {
public:
    explicit XServer(std::string log) : log_(std::move(log)) {
        if (platform::FindExecutableOnPath("Xvfb").empty()) return;
        for (int attempt = 0; attempt < 3 && display_.empty(); ++attempt) {
            Start();
            if (!display_.empty() && !TakesClients()) {
                Stop();
                display_.clear();
            }
        }
    }
    ~XServer() { Stop(); }
    const std::string& display() const { return display_; }
    const std::string& log() const { return log_; }

private:
    void Start() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const int null = ::open("/dev/null", O_RDWR);
            const int out = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            ::dup2(null, 0);
            ::dup2(out >= 0 ? out : null, 1);
            ::dup2(out >= 0 ? out : null, 2);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c = 0;
        pollfd p{fds[0], POLLIN, 0};
        while (::poll(&p, 1, 20000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    void Stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    // A client that asks the screen's size gets an answer within 5 s.
    bool TakesClients() const {
        for (int tries = 0; tries < 50; ++tries) {
            platform::ProcessRequest request;
            request.program = "xdotool";
            request.arguments = {"getdisplaygeometry"};
            request.environment = {{"DISPLAY", display_}};
            request.timeoutMs = 5000;
            const platform::ProcessOutcome outcome = platform::RunProcess(request);
            if (outcome.exitCode == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    std::string log_;
    pid_t pid_ = -1;
    std::string display_;
};

struct Geometry {
    int left = -1, top = -1, width = -1, height = -1;
};

class XvfbShots : public ::testing::Test {
protected:
    void SetUp() override {
        if (platform::FindExecutableOnPath("Xvfb").empty() || platform::FindExecutableOnPath("xdotool").empty())
            GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/install-deps.sh installs them)";
        ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start";
        const std::string bin = dir_ / "bin";
        std::filesystem::create_directories(bin);
        for (const char* name : {"xdg-open", "editor"})
            std::filesystem::copy_file(MARDOTEL_FAKE_OPENER, bin + "/" + name);
        const std::string runtime = dir_ / "runtime";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        env_ = {{"DISPLAY", x_.display()},
                {"XDG_RUNTIME_DIR", runtime},
                {"PATH", bin + ":" + (path != nullptr ? path : "/usr/bin:/bin")},
                {"MARDOTEL_EDITOR", bin + "/editor"},
                {"FAKE_OPENER_LOG", dir_ / "opened.txt"},
                // Qt keeps its application and plugins to the end: not leaks of ours.
                {"ASAN_OPTIONS", "detect_leaks=0"}};
    }
    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (HasFailure()) {
            std::fprintf(stderr, "The program's standard error:\n%s\n", testing::ReadRaw(dir_ / "gui-stderr.txt").c_str());
            std::fprintf(stderr, "Xvfb said:\n%s\n", testing::ReadRaw(x_.log()).c_str());
        }
    }

    platform::ProcessOutcome X(std::vector<std::string> arguments, const std::string& program = "xdotool") {
        platform::ProcessRequest request;
        request.program = program;
        request.arguments = std::move(arguments);
        request.environment = {{"DISPLAY", x_.display()}, {"XDG_RUNTIME_DIR", env_[1].second},
                               {"QT_QPA_PLATFORM", std::nullopt}, {"ASAN_OPTIONS", "detect_leaks=0"}};
        request.timeoutMs = 30000;
        return platform::RunProcess(request);
    }

    // The window titled exactly `title` once it is mapped; "" after the time-out.
    std::string WaitForWindow(const std::string& title, int timeoutMs = 20000) {
        std::string pattern = "^";
        for (char c : title) {
            if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
            pattern += c;
        }
        pattern += "$";
        for (int tries = 0; tries < timeoutMs / 50; ++tries) {
            const platform::ProcessOutcome found = X({"search", "--onlyvisible", "--name", pattern});
            if (found.exitCode == 0 && !found.output.empty()) return found.output.substr(0, found.output.find('\n'));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "";
    }

    // Starts the program copy with `args` and gives its dashboard ("" when
    // none shows within 20 s). Xvfb resets whenever its last client leaves
    // (the tests' short xdotool calls), and on a loaded machine it can turn
    // away a client that connects meanwhile: a program that ended because it
    // could not connect to the display is started again, at most three times.
    std::string OpenDashboard(const std::vector<std::string>& args) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            pid_ = testing::StartProgramCopy(dir_, args, env_, "gui");
            for (int tries = 0; tries < 400 && pid_ > 0; ++tries) {
                const std::string found = WaitForWindow("Mardotel Dashboard", 50);
                if (!found.empty()) return found;
                int status = 0;
                if (::waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;
            }
            if (pid_ > 0 ||
                testing::ReadRaw(dir_ / "gui-stderr.txt").find("could not connect to display") == std::string::npos)
                return "";
        }
        return "";
    }

    Geometry WindowGeometry(const std::string& window) {
        const std::string text = X({"getwindowgeometry", window}).output;
        Geometry g;
        std::sscanf(text.c_str() + std::min(text.size(), text.find("Position: ") + 10), "%d,%d", &g.left, &g.top);
        std::sscanf(text.c_str() + std::min(text.size(), text.find("Geometry: ") + 10), "%dx%d", &g.width, &g.height);
        return g;
    }

    // The root window once `painted` holds on it (a window's first frame
    // takes a moment under the sanitizers), saved as screenshots/xvfb/<name>.png.
    QImage Grab(const std::string& name, const std::function<bool(const QImage&)>& painted) {
        const std::string file = testing::ShotPath("xvfb", name);
        QImage shot;
        for (int tries = 0; tries < 40; ++tries) {
            if (X({file}, MARDOTEL_SCREEN_GRAB).exitCode == 0 && shot.load(QString::fromStdString(file)) &&
                painted(shot.convertToFormat(QImage::Format_RGB32)))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return shot.convertToFormat(QImage::Format_RGB32);
    }

    // True once no mapped window has that id any more.
    bool WaitGone(const std::string& window, int timeoutMs = 20000) {
        for (int tries = 0; tries < timeoutMs / 50; ++tries) {
            if (("\n" + X({"search", "--onlyvisible", "--name", "."}).output).find("\n" + window + "\n") ==
                std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Clicks until the window titled `title` shows and gives it ("" when it
    // never does). The first press on a window that has just been mapped
    // can come before Qt takes input there; a click that missed is sent
    // again, and one more on a window the new one blocks does nothing.
    std::string ClickFor(QPoint at, const std::string& title) {
        for (int tries = 0; tries < 5; ++tries) {
            Click(at.x(), at.y());
            const std::string window = WaitForWindow(title, 8000);
            if (!window.empty()) return window;
        }
        // What the screen showed instead, for the failure's reader.
        const std::string shown = testing::ShotPath("xvfb", "missing");
        X({shown}, MARDOTEL_SCREEN_GRAB);
        int status = 0;
        const bool ended = pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_;
        if (ended) pid_ = -1;
        ADD_FAILURE() << "no window \"" << title << "\" after clicks at " << at.x() << "," << at.y()
                      << "; the screen is in " << shown << "; the program "
                      << (ended ? (WIFEXITED(status) ? "exited with " + std::to_string(WEXITSTATUS(status))
                                                     : "died of signal " + std::to_string(WTERMSIG(status)))
                                : std::string("runs"));
        return "";
    }

    void Click(int x, int y) {
        // A synced move to where the pointer already is would wait for a
        // motion that never comes (xdotool gives up after about 15 s).
        const std::string at = "\n" + X({"getmouselocation", "--shell"}).output;
        if (at.find("\nX=" + std::to_string(x) + "\n") == std::string::npos ||
            at.find("\nY=" + std::to_string(y) + "\n") == std::string::npos)
            X({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
        X({"click", "1"});
    }
    void Escape(const std::string& window) { X({"key", "--window", window, "Escape"}); }

    // Escape, and true once the window has gone. With no window manager, Qt
    // routes a key to the window it last gave the keyboard to, so the key
    // goes once the server's focus is on this window (Qt asked for it when
    // the window showed; 2 s at most, else it goes to the window itself): the
    // server then delivers the key after the focus change, and Qt sees them
    // in that order. Never sent twice: a
    // second Escape would close the window below once this one has gone.
    bool CloseWithEscape(const std::string& window) {
        for (int waits = 0; waits < 40 && workspace::Trim(X({"getwindowfocus"}).output) != window; ++waits)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Escape(window);
        return WaitGone(window, 30000);
    }

    // The program's exit code once it has ended; -1 after 20 s (then killed).
    int WaitForExit() {
        for (int tries = 0; tries < 400; ++tries) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

    // A window of the given size at screen `left`,`top`, with the pixels of
    // `bands` (client points and colours) exact.
    void ExpectPlaced(const std::string& window, Geometry expected, const QImage& shot,
                      const std::vector<std::pair<QPoint, platform::Rgb>>& bands) {
        const Geometry got = WindowGeometry(window);
        EXPECT_EQ(got.left, expected.left);
        EXPECT_EQ(got.top, expected.top);
        EXPECT_EQ(got.width, expected.width);
        EXPECT_EQ(got.height, expected.height);
        for (const auto& [point, colour] : bands)
            EXPECT_EQ(PixelMismatch(shot, expected.left + point.x(), expected.top + point.y(), colour), "")
                << "client point " << point.x() << "," << point.y();
    }

    static bool Shows(const QImage& shot, int x, int y, platform::Rgb colour) {
        return PixelMismatch(shot, x, y, colour).empty();
    }

    testing::TempDir dir_;
    XServer x_{dir_ / "xvfb.log"};
    Env env_;
    pid_t pid_ = -1;
};

const std::vector<std::pair<QPoint, platform::Rgb>> kDashboardBands = {
    {{14, 14}, kBlueBack},  {{1065, 61}, kBlueBack},   {{14, 78}, kAmberBack},
    {{1065, 509}, kAmberBack}, {{14, 526}, kGreenBack}, {{1065, 721}, kGreenBack},
};
constexpr Geometry kDashboard{20, 20, 1080, 736};

// Screen centre of a control of a window at `origin`.
QPoint Centre(const Geometry& origin, int left, int top, int width, int height) {
    return {origin.left + left + width / 2, origin.top + top + height / 2};
}

// Without a project: the dashboard, New's input box, the picker; the picker
// loads the project and the window then holds it: a second run is refused
// as the command line refuses it. Closing the dashboard ends the program
// with 0.
TEST_F(XvfbShots, DashboardInputBoxPickerAndTheHeldProject) {
    ASSERT_EQ(testing::RunProgramCopy(dir_, {"--smoke", "minimal"}).code, 0);
    const std::string dashboard = OpenDashboard({"--launch-dashboard"});
    ASSERT_NE(dashboard, "");
    QImage shot = Grab("dashboard", [](const QImage& s) { return Shows(s, 20 + 14, 20 + 14, kBlueBack); });
    ExpectPlaced(dashboard, kDashboard, shot, kDashboardBands);

    const QPoint newButton = Centre(kDashboard, 24, 104 + 46, 148, 30);
    const std::string input = ClickFor(newButton, "New Project");
    ASSERT_NE(input, "");
    shot = Grab("input-box", [](const QImage& s) { return Shows(s, 300 + 14, 308 + 14, kBlueBack); });
    ExpectPlaced(input, {300, 308, 520, 160}, shot,
                 {{{14, 14}, kBlueBack}, {{14, 78}, kAmberBack}, {{14, 126}, kGreenBack}});
    ASSERT_TRUE(CloseWithEscape(input));

    const QPoint loadButton = Centre(kDashboard, 24, 104 + 2 * 46, 148, 30);
    const std::string picker = ClickFor(loadButton, "Load Mardotel Project");
    ASSERT_NE(picker, "");
    const Geometry pickerAt{280, 216, 560, 344};
    shot = Grab("picker", [](const QImage& s) { return Shows(s, 280 + 14, 216 + 14, kBlueBack); });
    ExpectPlaced(picker, pickerAt, shot,
                 {{{14, 14}, kBlueBack}, {{14, 86}, kAmberBack}, {{14, 280}, kGreenBack}, {{354, 294}, kButtonFace}});
    const QPoint pickerLoad = Centre(pickerAt, 352, 292, 88, 24);
    const std::string loaded = ClickFor(pickerLoad, "Project");
    ASSERT_NE(loaded, "");
    // Loaded, and held: a second run on the project (the program copy is its
    // own program folder) is refused as the command line refuses it.
    const testing::ProgramRun second =
        testing::RunProgramCopy(dir_, {"--project", "CLI_Smoke_Minimal", "--stage", "board"});
    EXPECT_EQ(second.code, 1) << second.out;
    EXPECT_NE(second.err.find("Project CLI_Smoke_Minimal is in use by another Mardotel run (pid " +
                              std::to_string(pid_) + ")."),
              std::string::npos)
        << second.err;

    // The box's OK button, at its bottom right.
    const Geometry box = WindowGeometry(loaded);
    Click(box.left + box.width - 51, box.top + box.height - 23);
    ASSERT_TRUE(WaitGone(loaded));
    EXPECT_TRUE(CloseWithEscape(dashboard));
    EXPECT_EQ(WaitForExit(), 0);
}

// With a project from the command line: the dashboard, the snapshot dialog
// in the screen's centre and its folder browser.
TEST_F(XvfbShots, DashboardWithAProjectSnapshotAndFolderBrowser) {
    ASSERT_EQ(testing::RunProgramCopy(dir_, {"--smoke", "minimal"}).code, 0);
    const std::string dashboard =
        OpenDashboard({"--project", "CLI_Smoke_Minimal", "--stage", "logs", "--launch-dashboard"});
    ASSERT_NE(dashboard, "");
    QImage shot = Grab("dashboard-project", [](const QImage& s) { return Shows(s, 20 + 14, 20 + 14, kBlueBack); });
    ExpectPlaced(dashboard, kDashboard, shot, kDashboardBands);

    const QPoint saveLoad = Centre(kDashboard, 560 + 2 * 98, 28, 92, 20);
    const std::string snapshot = ClickFor(saveLoad, "Save / Load Project Snapshot");
    ASSERT_NE(snapshot, "");
    const Geometry snapshotAt{730, 320, 460, 440};
    shot = Grab("snapshot", [](const QImage& s) { return Shows(s, 730 + 446, 320 + 38, kBlueBack); });
    ExpectPlaced(snapshot, snapshotAt, shot, {{{2, 2}, kWhite}, {{446, 38}, kBlueBack}, {{446, 430}, kWhite}});

    const QPoint browse = Centre(snapshotAt, 368, 269, 72, 24);
    const std::string browser = ClickFor(browse, "Select a Mardotel project folder");
    ASSERT_NE(browser, "");
    const Geometry browserAt = WindowGeometry(browser);
    Grab("folder-browser", [&](const QImage& s) {
        return !Shows(s, browserAt.left + browserAt.width / 2, browserAt.top + browserAt.height / 2, 0);
    });
    ASSERT_TRUE(CloseWithEscape(browser));
    ASSERT_TRUE(CloseWithEscape(snapshot));
    EXPECT_TRUE(CloseWithEscape(dashboard));
    EXPECT_EQ(WaitForExit(), 0);
}

// The settings windows the dashboard opens: Settings on General, Providers
// for LM Studio (the key masked) and Codex, Stage Routing with its
// unresolved lines, then Prompt Settings.
TEST_F(XvfbShots, SettingsPagesAndPromptSettings) {
    ASSERT_EQ(testing::RunProgramCopy(dir_, {"--smoke", "minimal"}).code, 0);
    const std::string dashboard = OpenDashboard({"--launch-dashboard"});
    ASSERT_NE(dashboard, "");
    Grab("dashboard-settings-on", [](const QImage& s) { return Shows(s, 20 + 14, 20 + 14, kBlueBack); });

    const std::string settings = ClickFor(Centre(kDashboard, 24, 104 + 4 * 46, 148, 30), "Mardotel Settings");
    ASSERT_NE(settings, "");
    const Geometry at{55, 68, 1010, 640};
    const std::vector<std::pair<QPoint, platform::Rgb>> bands = {
        {{4, 4}, kBlueBack}, {{4, 70}, kAmberBack}, {{1005, 530}, kAmberBack}, {{4, 562}, kGreenBack}};
    QImage shot = Grab("settings-general", [](const QImage& s) { return Shows(s, 55 + 4, 68 + 70, kAmberBack); });
    ExpectPlaced(settings, at, shot, bands);
    // The page buttons, then LM Studio and Codex on the Providers page.
    const auto page = [&](int left, const std::string& name, QPoint probe, platform::Rgb colour, bool equal) {
        Click(Centre(at, left, 6, 150, 28).x(), Centre(at, left, 6, 150, 28).y());
        return Grab(name, [&](const QImage& s) { return Shows(s, probe.x(), probe.y(), colour) == equal; });
    };
    // The Providers page shows its provider column where General's root box was.
    page(180, "settings-providers", {55 + 24, 68 + 82}, kButtonFace, true);
    Click(Centre(at, 20, 78 + 3 * 40, 140, 30).x(), Centre(at, 20, 78 + 3 * 40, 140, 30).y());
    shot = Grab("settings-providers-lmstudio",
                [](const QImage& s) { return Shows(s, 55 + 795, 68 + 78 + 3 * 40 + 4, kButtonFace); });
    ExpectPlaced(settings, at, shot, bands);
    Click(Centre(at, 20, 78, 140, 30).x(), Centre(at, 20, 78, 140, 30).y());
    Grab("settings-providers-codex",
         [](const QImage& s) { return !Shows(s, 55 + 795, 68 + 78 + 3 * 40 + 4, kButtonFace); });
    page(340, "settings-routing", {55 + 24, 68 + 82}, kButtonFace, false);
    ASSERT_TRUE(CloseWithEscape(settings));

    const std::string prompt = ClickFor(Centre(kDashboard, 560, 28, 92, 20), "Prompt Settings");
    ASSERT_NE(prompt, "");
    shot = Grab("prompt-settings", [](const QImage& s) { return Shows(s, 100 + 4, 58 + 4, kBlueBack); });
    ExpectPlaced(prompt, {100, 58, 920, 660}, shot, {{{4, 4}, kBlueBack}, {{4, 66}, kAmberBack}, {{4, 610}, kGreenBack}});
    ASSERT_TRUE(CloseWithEscape(prompt));
    EXPECT_TRUE(CloseWithEscape(dashboard));
    EXPECT_EQ(WaitForExit(), 0);
}

// The Action Cycle window the dashboard opens, the stage text editor from
// its Open Discussion, and the editor's Record Audio window, each where it
// was placed over the dashboard, in its bands' colours; Stop in its red.
// A key in the environment enables Transcribe; the recording runs through
// arecord on ALSA's null device, and Cancel ends it before anything is sent.
TEST_F(XvfbShots, ActionCycleWindowStageEditorAndRecordAudio) {
    ASSERT_EQ(testing::RunProgramCopy(dir_, {"--smoke", "minimal"}).code, 0);
    env_.push_back({"OPENAI_API_KEY", "sk-xvfb-test"});
    // The recording goes through arecord to ALSA's null device, made the
    // default in the program's home.
    const std::string home = dir_ / "home";
    std::filesystem::create_directories(home);
    testing::WriteRaw(home + "/.asoundrc", "pcm.!default { type null }\n");
    env_.push_back({"HOME", home});
    const std::string dashboard =
        OpenDashboard({"--project", "CLI_Smoke_Minimal", "--stage", "logs", "--launch-dashboard"});
    ASSERT_NE(dashboard, "");
    Grab("dashboard-cycle-ready", [](const QImage& s) { return Shows(s, 20 + 14, 20 + 14, kBlueBack); });

    const std::string cycle = ClickFor(Centre(kDashboard, 24, 104 + 7 * 46, 148, 30), "Action Cycle");
    ASSERT_NE(cycle, "");
    const Geometry cycleAt{80, 108, 960, 560};
    QImage shot = Grab("action-cycle", [](const QImage& s) { return Shows(s, 80 + 14, 108 + 336, kGreenBack); });
    ExpectPlaced(cycle, cycleAt, shot,
                 {{{14, 14}, kBlueBack}, {{946, 62}, kBlueBack}, {{14, 78}, kAmberBack}, {{14, 336}, kGreenBack},
                  {{946, 546}, kGreenBack}});

    const std::string editor = ClickFor(Centre(cycleAt, 24 + 130, 282, 124, 30), "Board Discussion");
    ASSERT_NE(editor, "");
    const Geometry editorAt{70, 58, 980, 660};
    shot = Grab("stage-editor", [](const QImage& s) { return Shows(s, 70 + 14, 58 + 606, kGreenBack); });
    ExpectPlaced(editor, editorAt, shot,
                 {{{14, 14}, kBlueBack}, {{14, 80}, kAmberBack}, {{14, 606}, kGreenBack}, {{966, 646}, kGreenBack}});

    const std::string record = ClickFor(Centre(editorAt, 26, 108, 110, 28), "Record Audio");
    ASSERT_NE(record, "");
    const Geometry recordAt{350, 311, 420, 154};
    shot = Grab("record-audio", [](const QImage& s) { return Shows(s, 350 + 2, 311 + 2, kBlueBack); });
    // Stop's face, inside its border and beside its caption.
    ExpectPlaced(record, recordAt, shot,
                 {{{2, 2}, kBlueBack}, {{2, 42}, kAmberBack}, {{2, 68}, kGreenBack},
                  {{158 + 4, 121 + 4}, platform::MakeRgb(255, 226, 210)}});

    Click(Centre(recordAt, 272, 121, 104, 28).x(), Centre(recordAt, 272, 121, 104, 28).y());
    ASSERT_TRUE(WaitGone(record));
    ASSERT_TRUE(CloseWithEscape(editor));
    ASSERT_TRUE(CloseWithEscape(cycle));
    EXPECT_TRUE(CloseWithEscape(dashboard));
    EXPECT_EQ(WaitForExit(), 0);
}

// A whole cycle run from the Action Cycle window: the stages answer from the
// loopback model double, execution from the fake coding agent. The wait
// dialog is grabbed in the screen's centre while the double holds its
// replies, the window once the cycle has ended. Then the stage editor on the
// cycle's discussion takes a dictation (arecord on ALSA's null device,
// stopped) that the double transcribes as the OpenAI address the settings
// give: the transcript lands at the caret, the recording is gone.
TEST_F(XvfbShots, ACycleFromTheWindowAndATranscriptAtTheCaret) {
    namespace ws = workspace;
    namespace ct = cycle::testing;
    ASSERT_EQ(testing::RunProgramCopy(dir_, {"--smoke", "minimal"}).code, 0);
    ct::StageReplies replies;
    replies.Set(ct::kDiscussionLine, ct::kBoardReply);
    replies.Set(ct::kValidationLine, ct::kPassReply);
    replies.Set(ct::kReviewLine, ct::Verdict("RETRY"));
    testing::OpenAiDouble server{[&replies](const testing::HttpRequestRecord& request) {
        return request.target.ends_with("/audio/transcriptions") ? testing::OpenAiDouble::Standard(request)
                                                                 : replies.Answer(request);
    }};
    // A failed check must not leave the double's threads waiting on a hold.
    struct Unhold {
        ct::StageReplies& replies;
        ~Unhold() { replies.Release(); }
    } unhold{replies};
    ASSERT_TRUE(testing::SaveProgramSettings(dir_, [&] {
        ct::RouteStagesToEndpoint(server.Url("/v1"));
        testing::MakeProviderEligible(ws::kProviderCodex, MARDOTEL_FAKE_AGENT);
        ws::SetStageRoute(ws::GetStageKeyExecution(), "CODEX");
        ws::FindProviderRecord(ws::kProviderOpenAi)->PathOrUrl = server.Url("/v1");
        ws::SetStageRoute(ws::GetStageKeyTranscribe(), "OPENAI");
    }));
    const std::string agentScript = dir_ / "agent-replies.txt";
    testing::WriteRaw(agentScript, ct::AgentScript("RETRY"));
    const std::string home = dir_ / "home", temp = dir_ / "temp";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(temp);
    testing::WriteRaw(home + "/.asoundrc", "pcm.!default { type null }\n");
    env_.insert(env_.end(), {{"OPENAI_API_KEY", "sk-xvfb-test"},
                             {"HOME", home},
                             {"TMPDIR", temp},
                             {"CODEX_CLI", MARDOTEL_FAKE_AGENT},
                             {"FAKE_AGENT_REPLIES", agentScript}});
    const std::string dashboard =
        OpenDashboard({"--project", "CLI_Smoke_Minimal", "--stage", "logs", "--launch-dashboard"});
    ASSERT_NE(dashboard, "");
    const std::string cycle = ClickFor(Centre(kDashboard, 24, 104 + 7 * 46, 148, 30), "Action Cycle");
    ASSERT_NE(cycle, "");
    const Geometry cycleAt{80, 108, 960, 560};

    // The wait dialog carries the window's title: the other window of that name.
    replies.Hold();
    std::string wait;
    for (int tries = 0; tries < 5 && wait.empty(); ++tries) {
        Click(Centre(cycleAt, 24, 282, 124, 30).x(), Centre(cycleAt, 24, 282, 124, 30).y());
        for (int polls = 0; polls < 160 && wait.empty(); ++polls) {
            std::istringstream found(X({"search", "--onlyvisible", "--name", "^Action Cycle$"}).output);
            for (std::string line; std::getline(found, line);)
                if (!line.empty() && line != cycle) wait = line;
            if (wait.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ASSERT_NE(wait, "") << "no wait dialog after Start";
    // The window's right margin, green below the dialog once it has gone;
    // while the dialog is up, its face (the same at two opposite corners).
    const QPoint margin{cycleAt.left + 946, cycleAt.top + 400};
    QImage shot = Grab("cycle-wait", [&](const QImage& s) {
        const QRgb face = s.pixel(760 + 4, 470 + 4);
        return !Shows(s, margin.x(), margin.y(), kGreenBack) && qGray(face) > 128 &&
               s.pixel(760 + 396, 470 + 136) == face;
    });
    ExpectPlaced(wait, {760, 470, 400, 140}, shot, {});
    replies.Release();
    ASSERT_TRUE(WaitGone(wait, 120000));
    shot = Grab("action-cycle-after", [&](const QImage& s) { return Shows(s, margin.x(), margin.y(), kGreenBack); });
    ExpectPlaced(cycle, cycleAt, shot, {{{14, 14}, kBlueBack}, {{14, 78}, kAmberBack}, {{946, 546}, kGreenBack}});

    // The cycle's files: the endpoint was asked for all but execution, which
    // the coding agent ran.
    const std::string cycleFolder = dir_ / "TargetWorkspaces/CLI_Smoke_Minimal/40_Cycles/Cycle_0003";
    std::vector<std::string> asked;
    for (const std::string& prompt : replies.Prompts()) asked.push_back(ct::StageOf(prompt));
    EXPECT_EQ(asked, (ct::Stages{"discussion", "validation", "review"}));
    EXPECT_EQ(ws::GetCfgValue(testing::ReadRaw(cycleFolder + "/30_Execution_Result.cfg"), "ProviderUsed", "?"),
              "CODEX");
    EXPECT_EQ(ws::GetCfgValue(testing::ReadRaw(cycleFolder + "/50_Review_Verdict.cfg"), "Decision", "?"), "RETRY");
    const std::string discussion = cycleFolder + "/10_Board_Discussion/00_Discussion.md";
    const std::string written = testing::ReadRaw(discussion);
    ASSERT_NE(written.find("\r\n"), std::string::npos) << written;

    const std::string editor = ClickFor(Centre(cycleAt, 24 + 130, 282, 124, 30), "Board Discussion");
    ASSERT_NE(editor, "");
    const Geometry editorAt{70, 58, 980, 660};
    const QImage before = Grab("stage-editor-after-cycle", [](const QImage& s) {
        return Shows(s, 70 + 14, 58 + 606, kGreenBack);
    });
    // The caret to the start of the second line: a click in the text once
    // the window is painted, then keys.
    Click(editorAt.left + 26 + 600, editorAt.top + 156 + 400);
    for (int waits = 0; waits < 40 && workspace::Trim(X({"getwindowfocus"}).output) != editor; ++waits)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    X({"key", "ctrl+Home", "Down"});
    const std::string record = ClickFor(Centre(editorAt, 26, 108, 110, 28), "Record Audio");
    ASSERT_NE(record, "");
    const Geometry recordAt{350, 311, 420, 154};
    Click(Centre(recordAt, 158, 121, 104, 28).x(), Centre(recordAt, 158, 121, 104, 28).y());
    ASSERT_TRUE(WaitGone(record));
    const auto transcribed = [&server] {
        for (const testing::HttpRequestRecord& request : server.Requests())
            if (request.target.ends_with("/audio/transcriptions")) return true;
        return false;
    };
    // The recording fills its bound at once on the null device, some MB to send.
    for (int waits = 0; waits < 1200 && !transcribed(); ++waits)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(transcribed()) << "no transcription reached the double";
    // The preview at the bottom right changes once the transcript is in.
    const QRect preview(editorAt.left + 480, editorAt.top + 617, 474, 18);
    const auto previewChanged = [&](const QImage& s) {
        for (int y = preview.top(); y <= preview.bottom(); ++y)
            for (int x = preview.left(); x <= preview.right(); ++x)
                if (s.pixel(x, y) != before.pixel(x, y)) return true;
        return false;
    };
    shot = Grab("stage-editor-transcript", previewChanged);
    EXPECT_TRUE(previewChanged(shot));
    ExpectPlaced(editor, editorAt, shot, {{{14, 14}, kBlueBack}, {{14, 80}, kAmberBack}, {{14, 606}, kGreenBack}});

    // What the double heard, and where it went in the text.
    std::string heard;
    for (const testing::HttpRequestRecord& request : server.Requests()) {
        if (!request.target.ends_with("/audio/transcriptions")) continue;
        EXPECT_EQ(request.target, "/v1/audio/transcriptions");
        EXPECT_EQ(request.Header("Authorization"), "Bearer sk-xvfb-test");
        std::vector<testing::FormPart> parts;
        std::string boundary, error;
        ASSERT_TRUE(testing::ParseMultipart(request, parts, boundary, error)) << error;
        for (const testing::FormPart& part : parts)
            if (!part.fileName.empty())
                heard = "heard " + part.fileName + " (" + std::to_string(part.value.size()) + " bytes)";
    }
    ASSERT_EQ(heard.rfind("heard mardotel_dictate_", 0), 0u) << heard;
    Click(Centre(editorAt, 724, 108, 122, 28).x(), Centre(editorAt, 724, 108, 122, 28).y());
    ASSERT_TRUE(WaitGone(editor));
    // The edit box gives its lines back ended by CR LF, the one bare LF the
    // cycle wrote (between two tasks) too.
    std::string crlf;
    for (size_t i = 0; i < written.size(); ++i) {
        if (written[i] == '\n' && (i == 0 || written[i - 1] != '\r')) crlf += '\r';
        crlf += written[i];
    }
    const size_t secondLine = crlf.find("\r\n") + 2;
    EXPECT_EQ(testing::ReadRaw(discussion), crlf.substr(0, secondLine) + heard + crlf.substr(secondLine));
    EXPECT_TRUE(std::filesystem::is_empty(temp)) << "the recording was left behind";

    ASSERT_TRUE(CloseWithEscape(cycle));
    EXPECT_TRUE(CloseWithEscape(dashboard));
    EXPECT_EQ(WaitForExit(), 0);
}

// Workspace Root starts the desktop's opener, which lays another window over
// part of the dashboard and takes it away, then stays open. Meanwhile the
// dashboard repaints what was covered, and an Escape sent to it waits: the
// window closes only after the opener has ended.
TEST_F(XvfbShots, TheDashboardRepaintsButTakesNoInputWhileAnOpenerRuns) {
    ASSERT_EQ(testing::RunProgramCopy(dir_, {"--smoke", "minimal"}).code, 0);
    const std::string covered = dir_ / "covered", release = dir_ / "release";
    env_.push_back({"FAKE_OPENER_COVER", "600,100,400,200"});
    env_.push_back({"FAKE_OPENER_COVERED", covered});
    env_.push_back({"FAKE_OPENER_HOLD", release});
    const std::string dashboard = OpenDashboard({"--launch-dashboard"});
    ASSERT_NE(dashboard, "");
    Grab("opener-before", [](const QImage& s) { return Shows(s, 20 + 14, 20 + 14, kBlueBack); });

    const QPoint workspaceRoot = Centre(kDashboard, 24, 104, 148, 30);
    for (int clicks = 0; clicks < 5 && !testing::RawExists(covered); ++clicks) {
        Click(workspaceRoot.x(), workspaceRoot.y());
        for (int tries = 0; tries < 80 && !testing::RawExists(covered); ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(testing::RawExists(covered)) << "the opener did not run";
    Escape(dashboard);

    // The stage band between the first two rows, where the cover lay.
    const QImage shot = Grab("opener-running", [](const QImage& s) {
        return Shows(s, 20 + 700, 20 + 142, kAmberBack) && Shows(s, 20 + 900, 20 + 142, kAmberBack);
    });
    EXPECT_EQ(PixelMismatch(shot, 20 + 700, 20 + 142, kAmberBack), "");
    EXPECT_EQ(PixelMismatch(shot, 20 + 900, 20 + 142, kAmberBack), "");
    EXPECT_EQ(PixelMismatch(shot, 20 + 14, 20 + 14, kBlueBack), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(WindowGeometry(dashboard).width, 1080) << "the Escape was taken while the opener ran";
    int status = 0;
    EXPECT_EQ(::waitpid(pid_, &status, WNOHANG), 0);

    // The Escape waited for the loop; sent again should Qt have given it to
    // a window that had lost the keyboard.
    testing::WriteRaw(release, "");
    EXPECT_TRUE(WaitGone(dashboard, 5000) || CloseWithEscape(dashboard));
    EXPECT_EQ(WaitForExit(), 0);
    EXPECT_EQ(testing::ReadRaw(dir_ / "opened.txt"), "xdg-open " + (dir_ / "TargetWorkspaces") + "\n");
}

// The Board of Experts window with a project whose board has three members
// (the second disabled) and two predefined boards, the expert editor new
// (no key: Transcribe disabled) and editing a seeded expert, then the
// working board with its hint after a start without a project.
TEST_F(XvfbShots, ExpertsBoardAndExpertEditor) {
    ASSERT_EQ(testing::RunProgramCopy(dir_, {"--smoke", "minimal"}).code, 0);
    {
        // The board made here, in the copy's program folder, as the window's operations make it.
        testing::ProgramFolderScope scope(dir_.path());
        std::string message;
        ASSERT_TRUE(project::LoadProject(dir_ / "TargetWorkspaces/CLI_Smoke_Minimal", message)) << message;
        boards::LoadExpertLibrary();
        boards::LoadActiveBoard();
        ASSERT_TRUE(boards::ClearBoardMembers(message));
        for (const char* id : {"E000001", "E000003", "E000004"})
            ASSERT_TRUE(boards::AddBoardMember(id, message)) << message;
        ASSERT_TRUE(boards::SetBoardMemberEnabled(2, 0, message));
        ASSERT_TRUE(boards::SaveBoardAsPreset("Review Trio", message)) << message;
        ASSERT_TRUE(boards::UpdateActiveBoardSettings("Smoke Board", "FREE_DEBATE", "UNANIMOUS", 5, "LMSTUDIO",
                                                      "LMSTUDIO", "AUTO_LOCAL", message));
        ASSERT_TRUE(boards::SaveBoardAsPreset("Debate Five", message)) << message;
        project::ResetProjectState();
        boards::LoadActiveBoard();
    }
    const Geometry boardAt{40, 44, 1040, 688};
    const std::vector<std::pair<QPoint, platform::Rgb>> boardBands = {
        {{14, 14}, platform::MakeRgb(220, 234, 247)}, {{14, 88}, platform::MakeRgb(248, 240, 214)},
        {{578, 88}, platform::MakeRgb(223, 241, 231)}, {{14, 458}, platform::MakeRgb(246, 239, 236)},
        {{1025, 664}, platform::MakeRgb(246, 239, 236)}};
    const Geometry editorAt{40, 28, 1040, 720};
    const std::vector<std::pair<QPoint, platform::Rgb>> editorBands = {
        {{14, 14}, kBlueBack}, {{14, 70}, kAmberBack}, {{1025, 664}, kAmberBack}, {{14, 676}, kGreenBack}};
    const QPoint expertsBoard = Centre(kDashboard, 560 + 3 * 98, 28, 92, 20);

    std::string dashboard =
        OpenDashboard({"--project", "CLI_Smoke_Minimal", "--stage", "logs", "--launch-dashboard"});
    ASSERT_NE(dashboard, "");
    Grab("dashboard-experts", [](const QImage& s) { return Shows(s, 20 + 14, 20 + 14, kBlueBack); });
    std::string board = ClickFor(expertsBoard, "Board of Experts");
    ASSERT_NE(board, "");
    QImage shot = Grab("experts-board", [](const QImage& s) { return Shows(s, 40 + 14, 44 + 458, platform::MakeRgb(246, 239, 236)); });
    ExpectPlaced(board, boardAt, shot, boardBands);

    std::string editor = ClickFor(Centre(boardAt, 24, 376, 136, 28), "Expert Definition");
    ASSERT_NE(editor, "");
    shot = Grab("expert-editor-new", [](const QImage& s) { return Shows(s, 40 + 14, 28 + 676, kGreenBack); });
    ExpectPlaced(editor, editorAt, shot, editorBands);
    ASSERT_TRUE(CloseWithEscape(editor));

    editor = ClickFor(Centre(boardAt, 168, 376, 136, 28), "Expert Definition");
    ASSERT_NE(editor, "");
    shot = Grab("expert-editor-edit", [](const QImage& s) { return Shows(s, 40 + 14, 28 + 676, kGreenBack); });
    ExpectPlaced(editor, editorAt, shot, editorBands);
    ASSERT_TRUE(CloseWithEscape(editor));
    ASSERT_TRUE(CloseWithEscape(board));
    EXPECT_TRUE(CloseWithEscape(dashboard));
    EXPECT_EQ(WaitForExit(), 0);

    // Without a project: the working board and its hint over the empty member list.
    dashboard = OpenDashboard({"--launch-dashboard"});
    ASSERT_NE(dashboard, "");
    board = ClickFor(expertsBoard, "Board of Experts");
    ASSERT_NE(board, "");
    shot = Grab("experts-board-working", [](const QImage& s) { return Shows(s, 40 + 14, 44 + 458, platform::MakeRgb(246, 239, 236)); });
    ExpectPlaced(board, boardAt, shot, boardBands);
    // The hint's white face, over the list's, left of its centred text.
    EXPECT_EQ(PixelMismatch(shot, 40 + 602, 44 + 205, kWhite), "");
    ASSERT_TRUE(CloseWithEscape(board));
    EXPECT_TRUE(CloseWithEscape(dashboard));
    EXPECT_EQ(WaitForExit(), 0);
}

// The goal windows over an adopted project, on a loopback model double that
// answers the refinement and the goal gate: Goal Definition with the
// analysis context, the refinement's wait dialog while the double holds its
// answer, Goal Elaboration once the goal is approved, both again once their
// boards' latest decisions are rejections, and Logs / Status with the
// project. The goal windows' shots have -layout twins with the layout's
// rectangles.
class XvfbGoalShots : public XvfbShots {
protected:
    void SetUp() override {
        XvfbShots::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The layout twins are painted in this process, with fonts.
        ASSERT_TRUE(testing::SharedOffscreenHost().ready) << testing::SharedOffscreenHost().message;
        ASSERT_TRUE(testing::SaveProgramSettings(dir_, [this] {
            cycle::testing::RouteStagesToEndpoint(server_.Url("/v1"));
            // Adoption routes the stages to LM Studio: that too is the double.
            workspace::ProviderRecord& lm = *workspace::FindProviderRecord(workspace::kProviderLmStudio);
            testing::MakeProviderEligible(workspace::kProviderLmStudio, "");
            lm.PathOrUrl = server_.Url("/v1");
            lm.ModelName = "double-model";
            for (const std::string& stage : {workspace::GetStageKeyDefinition(), workspace::GetStageKeyElaboration()})
                workspace::SetStageRoute(stage, "TAVENRIX");
        }));
        replies_.Set(kRefineLine, "# Goal\r\nShip the shop's checkout\r\n\r\n## Suggested Sub Goals\r\n- Cart\r\n- Pay");
        replies_.Set(kGoalGate, kApprove);
    }
    void TearDown() override {
        replies_.Release();
        XvfbShots::TearDown();
    }
    // Close's centre clicked; true once the window has gone.
    bool ClickClose(const std::string& window, const Geometry& at, const Geometry& close) {
        const QPoint centre = Centre(at, close.left, close.top, close.width, close.height);
        Click(centre.x(), centre.y());
        return WaitGone(window);
    }
    // The window's shot and its twin with the layout outlined.
    QImage Shot(const std::string& name, const Geometry& at, const std::vector<testing::ShotControl>& layout,
                const std::function<bool(const QImage&)>& painted) {
        const QImage shot = Grab(name, painted);
        testing::SaveShotWithLayout(shot, layout, QPoint(at.left, at.top), "xvfb", name);
        return shot;
    }

    static constexpr const char* kRefineLine =
        "You are refining a Mardotel project order into a clearer implementation-ready goal package.";
    static constexpr const char* kGoalGate = "You are the selected Mardotel review board for stage GOAL_DEFINITION.";
    static constexpr const char* kApprove = "Decision=APPROVE\r\nSummary=Clear\r\n<<Feedback\r\nGood.\r\n>>";

    cycle::testing::StageReplies replies_;
    testing::OpenAiDouble server_{[this](const testing::HttpRequestRecord& r) { return replies_.Answer(r); }};
};

const std::vector<std::pair<QPoint, platform::Rgb>> kGoalBands = {
    {{14, 14}, kBlueBack}, {{885, 62}, kBlueBack}, {{14, 78}, kAmberBack}, {{14, 274}, kGreenBack}};

TEST_F(XvfbGoalShots, GoalWindowsOverAnAdoptedProjectThenAfterRejections) {
    const std::string shop = dir_ / "shop";
    testing::WriteRaw(shop + "/main.py", "print('shop')\n");
    testing::WriteRaw(shop + "/README.md", "# Shop\n");
    ASSERT_EQ(testing::RunProgramCopy(dir_, {"--adopt-folder", shop}).code, 0);
    testing::WriteRaw(shop + "/.mardotel/20_Definition/20_Raw_Order.txt", "Add a checkout to the shop.");
    pid_ = testing::StartProgramCopy(dir_, {"--adopt-folder", shop, "--launch-dashboard"}, env_, "gui");
    const std::string dashboard = WaitForWindow("Mardotel Dashboard");
    ASSERT_NE(dashboard, "");
    Grab("dashboard-adopted", [](const QImage& s) { return Shows(s, 20 + 14, 20 + 14, kBlueBack); });

    const QPoint definitionButton = Centre(kDashboard, 24, 104 + 5 * 46, 148, 30);
    const Geometry definitionAt{110, 198, 900, 380};
    std::string definition = ClickFor(definitionButton, "Goal Definition");
    ASSERT_NE(definition, "");
    QImage shot = Shot("goal-definition-adopted", definitionAt, testing::GoalDefinitionLayout(),
                       [](const QImage& s) { return Shows(s, 110 + 14, 198 + 274, kGreenBack); });
    ExpectPlaced(definition, definitionAt, shot, kGoalBands);
    // "Open Approved" whole above the description it overlaps.
    EXPECT_EQ(PixelMismatch(shot, 110 + 776, 198 + 246, kButtonFace), "");

    // Run AI: the wait dialog shows while the double holds its answer.
    replies_.Hold();
    const std::string wait = ClickFor(Centre(definitionAt, 24, 134, 130, 30), "Goal Refinement");
    ASSERT_NE(wait, "");
    const Geometry waitAt = WindowGeometry(wait);
    Grab("goal-refinement-wait", [&](const QImage& s) {
        return !Shows(s, waitAt.left + waitAt.width / 2, waitAt.top + 4, 0);
    });
    replies_.Release();
    ASSERT_TRUE(WaitGone(wait));
    // Approve: the board approves, and Goal Elaboration opens from the dashboard.
    Click(Centre(definitionAt, 24, 218, 130, 30).x(), Centre(definitionAt, 24, 218, 130, 30).y());
    for (int tries = 0; tries < 100 && testing::ReadRaw(shop + "/.mardotel/20_Definition/22_Goal_Approval_Snapshot.md")
                                           .empty();
         ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Grab("goal-definition-approved", [](const QImage& s) { return Shows(s, 110 + 14, 198 + 274, kGreenBack); });
    ASSERT_TRUE(ClickClose(definition, definitionAt, {782, 332, 88, 24}));

    const Geometry elaborationAt{110, 202, 900, 372};
    std::string elaboration = ClickFor(Centre(kDashboard, 24, 104 + 6 * 46, 148, 30), "Goal Elaboration");
    ASSERT_NE(elaboration, "");
    shot = Shot("goal-elaboration-adopted", elaborationAt, testing::GoalElaborationLayout(),
                [](const QImage& s) { return Shows(s, 110 + 14, 202 + 270, kGreenBack); });
    ExpectPlaced(elaboration, elaborationAt, shot,
                 {{{14, 14}, kBlueBack}, {{885, 62}, kBlueBack}, {{14, 78}, kAmberBack}, {{14, 270}, kGreenBack}});
    ASSERT_TRUE(ClickClose(elaboration, elaborationAt, {782, 324, 88, 24}));

    // Both boards' latest decisions become rejections (gate records as a
    // gate writes them); reopened, each window shows its board's feedback.
    for (const auto& [stage, feedback] : {std::pair<std::string, std::string>{"GOAL_DEFINITION", "Say which payments count."},
                                          {"GOAL_ELABORATION", "Name the payment provider."}}) {
        boards::BoardGate gate;
        gate.StageKey = stage;
        gate.BoardRef = "CURRENT";
        gate.Decision = "REJECT";
        gate.Summary = "Too vague";
        gate.Feedback = feedback;
        gate.DecisionStamp = "2026-12-15 01:00:00";
        testing::WriteRaw(shop + "/.mardotel/40_Cycles/Board_Gates/" + stage + "/latest.cfg",
                          cycle::BuildBoardGateDecisionText(gate));
    }
    definition = ClickFor(definitionButton, "Goal Definition");
    ASSERT_NE(definition, "");
    shot = Shot("goal-definition-rejected", definitionAt, testing::GoalDefinitionLayout(),
                [](const QImage& s) { return Shows(s, 110 + 14, 198 + 274, kGreenBack); });
    ExpectPlaced(definition, definitionAt, shot, kGoalBands);
    // The feedback lies below the status block: the box's down arrow shows it.
    for (int clicks = 0; clicks < 6; ++clicks) Click(110 + 24 + 740 - 8, 198 + 286 + 54 - 8);
    Grab("goal-definition-rejected-feedback", [](const QImage& s) { return Shows(s, 110 + 14, 198 + 274, kGreenBack); });
    ASSERT_TRUE(ClickClose(definition, definitionAt, {782, 332, 88, 24}));
    elaboration = ClickFor(Centre(kDashboard, 24, 104 + 6 * 46, 148, 30), "Goal Elaboration");
    ASSERT_NE(elaboration, "");
    Shot("goal-elaboration-rejected", elaborationAt, testing::GoalElaborationLayout(),
         [](const QImage& s) { return Shows(s, 110 + 14, 202 + 270, kGreenBack); });
    ASSERT_TRUE(ClickClose(elaboration, elaborationAt, {782, 324, 88, 24}));

    const Geometry logsAt{130, 118, 860, 540};
    const std::string logs = ClickFor(Centre(kDashboard, 24, 104 + 8 * 46, 148, 30), "Logs / Status");
    ASSERT_NE(logs, "");
    shot = Grab("logs-status-project", [](const QImage& s) { return Shows(s, 130 + 14, 118 + 486, kGreenBack); });
    ExpectPlaced(logs, logsAt, shot,
                 {{{14, 14}, kBlueBack}, {{14, 88}, kAmberBack}, {{14, 426}, kTaupeBack}, {{14, 486}, kGreenBack}});
    ASSERT_TRUE(ClickClose(logs, logsAt, {746, 431, 96, 30}));
    EXPECT_TRUE(CloseWithEscape(dashboard));
    EXPECT_EQ(WaitForExit(), 0);
    // The double heard one refinement and one goal gate.
    int refinements = 0, gates = 0;
    for (const std::string& p : replies_.Prompts()) {
        refinements += p.rfind(kRefineLine, 0) == 0 ? 1 : 0;
        gates += p.rfind(kGoalGate, 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(refinements, 1);
    EXPECT_EQ(gates, 1);
}

TEST_F(XvfbShots, LogsStatusWithoutAProject) {
    const std::string dashboard = OpenDashboard({"--launch-dashboard"});
    ASSERT_NE(dashboard, "");
    const std::string logs = ClickFor(Centre(kDashboard, 24, 104 + 8 * 46, 148, 30), "Logs / Status");
    ASSERT_NE(logs, "");
    const QImage shot =
        Grab("logs-status-no-project", [](const QImage& s) { return Shows(s, 130 + 14, 118 + 486, kGreenBack); });
    ExpectPlaced(logs, {130, 118, 860, 540}, shot,
                 {{{14, 14}, kBlueBack}, {{845, 406}, kAmberBack}, {{845, 466}, kTaupeBack}, {{845, 526}, kGreenBack}});
    Click(130 + 746 + 48, 118 + 431 + 15);  // Close
    ASSERT_TRUE(WaitGone(logs));
    EXPECT_TRUE(CloseWithEscape(dashboard));
    EXPECT_EQ(WaitForExit(), 0);
}

// An LM Studio address that accepts and never answers, as a server that hangs
// or a firewall that swallows the reply leaves it.
class XvfbSilentLmStudio : public XvfbShots {
protected:
    void SetUp() override {
        XvfbShots::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_EQ(testing::RunProgramCopy(dir_, {"--smoke", "minimal"}).code, 0);
    }
    // The providers page of Settings at `at`, showing the provider button k.
    void ShowProvider(const Geometry& at, int k) {
        Click(Centre(at, 180, 6, 150, 28).x(), Centre(at, 180, 6, 150, 28).y());
        Click(Centre(at, 20, 78 + 40 * k, 140, 30).x(), Centre(at, 20, 78 + 40 * k, 140, 30).y());
    }
    // The window titled `title` other than `besides`, once mapped; "" after
    // `polls` searches 50 ms apart.
    std::string OtherWindow(const std::string& title, const std::string& besides, int polls = 400) {
        for (int poll = 0; poll < polls; ++poll) {
            std::istringstream found(X({"search", "--onlyvisible", "--name", "^" + title + "$"}).output);
            for (std::string line; std::getline(found, line);)
                if (!line.empty() && line != besides) return line;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return "";
    }

    testing::LoopbackServer silent_{[](const testing::HttpRequestRecord&, testing::LoopbackConnection& c) {
        c.Wait(900000);
    }};
    const Geometry settingsAt_{55, 68, 1010, 640};
    const QPoint settingsButton_ = Centre(kDashboard, 24, 104 + 4 * 46, 148, 30);
};

// No model list cached: choosing LM Studio fills the list from the silent
// address, which must not hold the window; twice in a row, Settings opens
// on LM Studio, and closes, within seconds.
TEST_F(XvfbSilentLmStudio, SettingsOnLmStudioAnswersWithinSecondsTwiceInARow) {
    ASSERT_TRUE(testing::SaveProgramSettings(
        dir_, [this] { workspace::FindProviderRecord(workspace::kProviderLmStudio)->PathOrUrl = silent_.Url("/v1"); }));
    std::filesystem::remove(dir_ / "Config/LMStudio-Models.txt");
    const std::string dashboard = OpenDashboard({"--launch-dashboard"});
    ASSERT_NE(dashboard, "");
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto start = std::chrono::steady_clock::now();
        const std::string settings = ClickFor(settingsButton_, "Mardotel Settings");
        ASSERT_NE(settings, "");
        ShowProvider(settingsAt_, 3);
        Click(Centre(settingsAt_, 890, 582, 100, 32).x(), Centre(settingsAt_, 890, 582, 100, 32).y());  // Close
        ASSERT_TRUE(WaitGone(settings, 60000));
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
    }
    // One request in all: a failed fill is not made again in the run.
    EXPECT_EQ(silent_.ConnectionCount(), 1);
    EXPECT_TRUE(CloseWithEscape(dashboard));
    EXPECT_EQ(WaitForExit(), 0);
}

// A provider test still running against the silent address (its wait
// dialog closed) when the dashboard is closed: asked first, the program then
// ends as at Ctrl-C, and a command-line run on the project starts at once
// instead of finding it in use.
TEST_F(XvfbSilentLmStudio, ClosingTheDashboardDuringAJobEndsTheProgramAndFreesTheProject) {
    ASSERT_TRUE(testing::SaveProgramSettings(dir_, [&] {
        workspace::ProviderRecord& lm = *workspace::FindProviderRecord(workspace::kProviderLmStudio);
        lm.PathOrUrl = silent_.Url("/v1");
        lm.Enabled = 1;
    }));
    testing::WriteRaw(dir_ / "Config/LMStudio-Models.txt", "a\r\n");
    const std::string dashboard =
        OpenDashboard({"--project", "CLI_Smoke_Minimal", "--stage", "logs", "--launch-dashboard"});
    ASSERT_NE(dashboard, "");
    const std::string settings = ClickFor(settingsButton_, "Mardotel Settings");
    ASSERT_NE(settings, "");
    ShowProvider(settingsAt_, workspace::kProviderLmStudio - 1);
    // Test; its wait dialog shares the title "Settings".
    const std::string wait = ClickFor(Centre(settingsAt_, 790, 78 + 40, 190, 30), "Settings");
    ASSERT_NE(wait, "");
    for (int polls = 0; polls < 400 && silent_.ConnectionCount() == 0; ++polls)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GT(silent_.ConnectionCount(), 0) << "the test did not reach the server";
    ASSERT_TRUE(CloseWithEscape(wait));
    ASSERT_TRUE(CloseWithEscape(settings));

    // The close box asks first; Yes ends the program. Keys reach a window
    // only as the server's focus allows without a window manager: Escape
    // goes to the dashboard, and Yes is given by Enter with the question
    // focused, else by a click on it, until the program ends; a question
    // that went away without that (a stray key answered No) is asked again.
    bool shown = false;
    int status = 0;
    const auto ended = [&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; };
    bool exited = false;
    for (int round = 0; round < 12 && !exited; ++round) {
        std::string question = OtherWindow("Mardotel Dashboard", dashboard, 1);
        if (question.empty()) {
            X({"key", "--window", dashboard, "Escape"});
            question = OtherWindow("Mardotel Dashboard", dashboard, 60);
        }
        const Geometry box = WindowGeometry(question);
        if (question.empty() || box.width <= 0) continue;
        if (!shown)
            Grab("dashboard-close-question", [&](const QImage& s) { return !Shows(s, box.left + 4, box.top + 4, kAmberBack); });
        shown = true;
        if (round % 2 == 0) {
            X({"windowfocus", "--sync", question});
            X({"key", "Return"});
        } else {
            Click(box.left + box.width - 138, box.top + box.height - 24);
        }
        // An answered Yes ends the program within these 5 s.
        for (int polls = 0; polls < 50 && !exited; ++polls) {
            exited = ended();
            if (!exited) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ASSERT_TRUE(shown) << "no question when the dashboard closed";
    ASSERT_TRUE(exited) << "the program still runs";
    pid_ = -1;
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 130);
    const testing::ProgramRun next = testing::RunProgramCopy(dir_, {"--project", "CLI_Smoke_Minimal", "--stage", "logs"});
    EXPECT_EQ(next.code, 0) << next.err;
    EXPECT_EQ(next.err.find("is in use by another Mardotel run"), std::string::npos) << next.err;
    EXPECT_NE(testing::ReadRaw(dir_ / "Build/Logs/Mardotel-App.log").find("Dashboard closed while a background job ran"),
              std::string::npos);
}

}  // namespace
}  // namespace mardotel::gui
