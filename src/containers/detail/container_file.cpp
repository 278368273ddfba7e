/*
 * Maps the platform file calls onto two booleans: a save is one atomic write, and a load turns a
 * missing file into a new empty one.
 */
#include "containers/detail/container_file.h"

#include "platform/fs.h"

namespace mardotel::containers::detail {

bool SaveWholeFile(const std::string& path, std::string_view data) {
    return platform::WriteFileAtomic(path, data);
}

bool LoadWholeFileCreating(const std::string& path, std::string& data) {
    data.clear();
    switch (platform::ReadFileBytes(path, data)) {
        case platform::ReadResult::Ok:
            return true;
        // The result is whether creating the empty file succeeded.
        case platform::ReadResult::Missing:
            data.clear();
            return platform::WriteFileAtomic(path, std::string_view());
        case platform::ReadResult::Failed:
            break;
    }
    // Whatever a failed read left in data is cleared, so callers see nothing when false is
    // returned.
    data.clear();
    return false;
}

}  // namespace mardotel::containers::detail
