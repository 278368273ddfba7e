#include "intake/goal_approvals.h"

namespace mardotel::intake {

namespace {
constexpr const char kNotBuilt[] = "Goal approvals are not available in this build.";
}  // namespace

int RefineGoalPackage(std::string& message) { message = kNotBuilt; return 0; }
int ApproveGoalPackage(std::string& message) { message = kNotBuilt; return 0; }
bool DraftElaborationDossier(std::string& message) { message = kNotBuilt; return false; }
bool ApproveElaborationDossier(std::string& message) { message = kNotBuilt; return false; }

std::string BuildGoalRefinementPrompt() { return {}; }
std::string BuildElaborationPrompt() { return {}; }
std::string BuildGoalStageStatusText() { return {}; }

void MarkRawOrderChanged() {}
void MarkRefinedOrderChanged() {}
void MarkApprovedGoalPackageChanged() {}
void MarkElaborationWorkingChanged() {}
void MarkApprovedDossierChanged() {}

}  // namespace mardotel::intake
