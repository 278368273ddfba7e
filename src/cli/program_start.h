// The program's start-up sequence and its main job. Runs on the main thread;
// returns the process exit code.
#pragma once

namespace mardotel::cli {

int RunProgram();

}  // namespace mardotel::cli
