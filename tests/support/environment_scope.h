// Removes the named environment variables for the life of the object and
// then gives each its previous value back (or removes it again when it had
// none). For tests that set variables the code under test reads; tests that
// use it must not run in parallel threads.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/environment.h"

namespace mardotel::testing {

class EnvironmentScope {
public:
    explicit EnvironmentScope(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            saved_.emplace_back(name, platform::GetEnvVar(name));
            platform::UnsetEnvVar(name);
        }
    }
    ~EnvironmentScope() {
        for (const auto& [name, value] : saved_) {
            if (value)
                platform::SetEnvVar(name, *value);
            else
                platform::UnsetEnvVar(name);
        }
    }
    EnvironmentScope(const EnvironmentScope&) = delete;
    EnvironmentScope& operator=(const EnvironmentScope&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace mardotel::testing
