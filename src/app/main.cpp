#include "cli/program_start.h"
#include "platform/environment.h"

int main(int argc, char** argv) {
    mardotel::platform::InitProcess(argc, argv);
    return mardotel::cli::RunProgram();
}
