// The rectangles of the two goal windows' controls, row by row as the
// windows lay them out, in client pixels: what the offscreen test compares
// the drawn controls with and what the real-X-server shots outline.
#pragma once

#include <QRect>
#include <vector>

#include "gui/windows/goal_windows.h"
#include "../../shell/screens/window_shots.h"

namespace mardotel::testing {

// The Goal Definition window's control rectangles, built once on first use; the Open Approved
// button at 694,218 sized 164 by 30 reaches 4 pixels below the Approve description's bottom at
// 243, into the last description starting at 244.
inline const std::vector<ShotControl>& GoalDefinitionLayout() {
    using namespace mardotel::gui;
    // Each entry is a control id with x, y, width and height in client pixels, so the last column
    // is a size, not a right or bottom edge.
    static const std::vector<ShotControl> layout = {
        {kGoalDefTopBandId, {12, 12, 876, 52}},           {kGoalDefMiddleBandId, {12, 76, 876, 184}},
        {kGoalDefBottomBandId, {12, 272, 876, 96}},       {kGoalDefTitleId, {24, 24, 150, 16}},
        {kGoalDefHintId, {186, 24, 680, 28}},             {kGoalDefEditRawId, {24, 92, 130, 30}},
        {kGoalDefEditRawTextId, {178, 94, 680, 24}},      {kGoalDefRunAiId, {24, 134, 130, 30}},
        {kGoalDefRunAiTextId, {178, 136, 680, 24}},       {kGoalDefOpenRefinedId, {24, 176, 130, 30}},
        {kGoalDefOpenRefinedTextId, {178, 178, 680, 24}}, {kGoalDefApproveId, {24, 218, 130, 30}},
        {kGoalDefApproveTextId, {178, 220, 680, 24}},     {kGoalDefOpenApprovedId, {694, 218, 164, 30}},
        {kGoalDefOpenApprovedTextId, {178, 244, 680, 14}}, {kGoalDefStatusId, {24, 286, 740, 54}},
        {kGoalDefCloseId, {782, 332, 88, 24}},
    };
    return layout;
}

// The Goal Elaboration window's control rectangles; here the Open Approved button, rows 176..205,
// ends before the last description, which starts at 210.
inline const std::vector<ShotControl>& GoalElaborationLayout() {
    using namespace mardotel::gui;
    // Built on first call and kept for the program's life, so the returned reference stays valid
    // for every caller.
    static const std::vector<ShotControl> layout = {
        {kGoalElabTopBandId, {12, 12, 876, 52}},            {kGoalElabMiddleBandId, {12, 76, 876, 180}},
        {kGoalElabBottomBandId, {12, 268, 876, 92}},        {kGoalElabTitleId, {24, 24, 180, 16}},
        {kGoalElabHintId, {186, 24, 680, 28}},              {kGoalElabEditWorkingId, {24, 92, 130, 30}},
        {kGoalElabEditWorkingTextId, {178, 94, 680, 24}},   {kGoalElabRunAiId, {24, 134, 130, 30}},
        {kGoalElabRunAiTextId, {178, 136, 680, 24}},        {kGoalElabApproveId, {24, 176, 130, 30}},
        {kGoalElabApproveTextId, {178, 178, 680, 24}},      {kGoalElabOpenApprovedId, {694, 176, 164, 30}},
        {kGoalElabOpenApprovedTextId, {178, 210, 680, 14}}, {kGoalElabStatusId, {24, 282, 740, 52}},
        {kGoalElabCloseId, {782, 324, 88, 24}},
    };
    return layout;
}

}  // namespace mardotel::testing
