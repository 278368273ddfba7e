/*
 * Turns the active ProjectRecord into the text of its state file and writes it to the state path
 * of the active data root. The field visitor fixes the key order and says for each field whether
 * it is escaped, raw or optional. The local Writer maps each choice onto CfgTextBuilder under the
 * single "[Project]" section.
 */
#include "workspace/project_state_file.h"

#include <string>

#include "workspace/app_folders.h"
#include "workspace/cfg_format.h"
#include "workspace/detail/project_state_fields.h"
#include "workspace/project_layout.h"
#include "workspace/project_record.h"
#include "workspace/text_file.h"
#include "workspace/text_util.h"

namespace mardotel::workspace {

namespace {

std::string BuildProjectStateText(const ProjectRecord& r) {
    struct Writer {
        CfgTextBuilder& b;
        void Text(std::string_view key, std::string_view value, bool escaped) {
            if (escaped)
                b.Escaped(key, value);
            else
                b.Raw(key, value);
        }
        void Int(std::string_view key, int value) { b.Int(key, value); }
        // A blank optional field produces no line at all rather than an empty key.
        void Optional(std::string_view key, std::string_view value) {
            if (!Trim(value).empty()) b.Raw(key, value);
        }
    };
    CfgTextBuilder b;
    b.Section("Project");
    detail::VisitProjectStateFields(r, Writer{b});
    return b.Text(true);
}

}  // namespace

bool SaveProjectState() {
    if (!IsProjectLoaded()) return false;
    const ProjectRecord& r = ActiveProject();
    const std::string path = GetActiveStateCfgPath();
    // An empty path, as when no data root is found, is logged as a failed save just like a failed
    // write.
    if (path.empty() || !WriteTextFile(path, BuildProjectStateText(r))) {
        AppLog("Failed to save project state for " + r.ProjectName + ": " + path);
        return false;
    }
    AppLog("Saved project state for " + r.ProjectName);
    return true;
}

}  // namespace mardotel::workspace
