// The status file written from two threads at once: the main thread's steps
// and the interrupt watcher's last word.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "cli/cli_status.h"
#include "support/temp_dir.h"

namespace mardotel::cli {
namespace {

using mardotel::testing::ReadRaw;
using mardotel::testing::TempDir;

// The interrupt's status ends the process while another thread keeps
// writing statuses: the run ends with the interrupt's code and its status is
// the file's last word, however the two threads meet.
TEST(CliStatusDeathTest, AnInterruptStatusIsTheLastWordWhileTheMainThreadWrites) {
    TempDir dir;
    mardotel::testing::ProgramFolderScope scope(dir.path());
    const std::string interrupted = "Run interrupted by SIGINT in step test.";
    for (int round = 0; round < 5; ++round) {
        EXPECT_EXIT(
            {
                std::atomic<bool> started{false};
                std::thread main([&] {
                    for (int i = 0;; ++i) {
                        WriteCliStatus("Step " + std::to_string(i) + " finished.");
                        KeepCliTerminalText("more text");
                        started = true;
                    }
                });
                while (!started) std::this_thread::yield();
                WriteFinalCliStatus(interrupted, 130);
                std::_Exit(130);  // as the interrupt watcher ends the process
            },
            ::testing::ExitedWithCode(130), "Run interrupted by SIGINT");
        EXPECT_EQ(ReadRaw(GetCliLastPath()), interrupted) << "round " << round;
    }
}

}  // namespace
}  // namespace mardotel::cli
