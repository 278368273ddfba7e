// Loadable modules: a shared object opened by path at run time and one
// symbol looked up in it. A module stays loaded for the life of the process.
// Thread-safe; failures are results with the loader's message.
#pragma once

#include <string>

namespace mardotel::platform {

// The symbol `symbol` of the module at `path`; null with `error` set when the
// module or the symbol cannot be had.
void* LoadModuleSymbol(const std::string& path, const std::string& symbol, std::string& error);

}  // namespace mardotel::platform
