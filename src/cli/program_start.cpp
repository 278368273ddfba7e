#include "cli/program_start.h"

namespace mardotel::cli {

int RunProgram() { return 0; }

}  // namespace mardotel::cli
