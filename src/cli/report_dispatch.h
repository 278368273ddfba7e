// The report options of a command-line run: the first one asked for, in a
// fixed order (option report, UI smoke, settings, prompt settings, experts,
// logs, route report, provider acceptance, delivery check, agent campaign),
// runs; its sentence, CR LF and message go to the status file only and the
// process ends with 0 on success, 1 on failure. Main thread.
#pragma once

#include "cli/cli_options.h"

namespace mardotel::cli {

// Returns only when no report is asked for.
void RunAskedCliReport(const CliOptions& options);

}  // namespace mardotel::cli
