#include "platform/process_exit.h"

#include <cstdlib>

namespace mardotel::platform {

void EndProcessNow(int exitCode) { std::_Exit(exitCode); }

}  // namespace mardotel::platform
