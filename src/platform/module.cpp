/*
 * Opens the shared object with dlopen and resolves one symbol with dlsym; on failure, `error` gets
 * the loader's text or a fallback. The handle is never closed.
 */
#include "platform/module.h"

#include <dlfcn.h>

namespace mardotel::platform {

void* LoadModuleSymbol(const std::string& path, const std::string& symbol, std::string& error) {
    error.clear();
    // RTLD_NOW makes unresolved references fail here, not at a later call.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* message = ::dlerror();
        error = message != nullptr ? message : "cannot load " + path;
        return nullptr;
    }
    void* address = ::dlsym(module, symbol.c_str());
    if (address == nullptr) {
        const char* message = ::dlerror();
        error = message != nullptr ? message : "no " + symbol + " in " + path;
    }
    return address;
}

}  // namespace mardotel::platform
