/*
 * Keeps the process's single ProjectRecord as a function-local static built on first call, and
 * derives the loaded test and the signature reset from it.
 */
#include "workspace/project_record.h"

#include "workspace/text_util.h"

namespace mardotel::workspace {

ProjectRecord& ActiveProject() {
    static ProjectRecord record;
    return record;
}

bool IsProjectLoaded() { return !Trim(ActiveProject().ProjectFolder).empty(); }

void ClearDefinitionSignatures() {
    ProjectRecord& r = ActiveProject();
    r.RawSignature.clear();
    r.RefinedSignature.clear();
    r.GoalWorkingSignature.clear();
    r.GoalSnapshotSignature.clear();
    r.ElaborationWorkingSignature.clear();
    r.ElaborationApprovedSignature.clear();
    // The flags fall with the signatures, so no approval stays marked valid once its signatures
    // are gone.
    r.GoalApprovedValid = 0;
    r.ElaborationApprovedValid = 0;
}

}  // namespace mardotel::workspace
