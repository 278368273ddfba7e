#include "tool_bridge/run/lane_tasks.h"

#include <gtest/gtest.h>

#include <string>

#include "support/lifecycle_fixture.h"
#include "workspace/project_record.h"

namespace mardotel::tool_bridge {
namespace {

namespace ws = mardotel::workspace;

class LaneTasks : public mardotel::testing::LifecycleTest {};

TEST_F(LaneTasks, MatchTextJoinsTheSummaryAndTheOrdersTexts) {
    cycle::WorkOrder order;
    order.Objective = "objective";
    order.Tasks = "tasks";
    order.Constraints = "constraints";
    order.ExpectedOutputs = "outputs";
    order.EvidenceRequired = "evidence";
    order.TestsRequired = "tests";
    order.ExecutorHint = "hint";  // not part of it
    EXPECT_EQ(GetLaneMatchText(order, "summary"),
              "summary\r\nobjective\r\ntasks\r\nconstraints\r\noutputs\r\nevidence\r\ntests");
    EXPECT_EQ(GetLaneMatchText(cycle::WorkOrder{}, ""), "\r\n\r\n\r\n\r\n\r\n\r\n");
}

TEST_F(LaneTasks, TaskTestsOnTheWordsOfAnyField) {
    const std::string trevik = "/src/Testproject/Trevik/Trevik";
    struct Case {
        const char* name;
        std::string folder;
        const char* summary;
        const char* tasks;
        const char* tests;
        bool acceptance;
        bool promotion;
        bool trevikAudit;
    };
    const Case cases[] = {
        {"acceptance wrapper", "/work/Other", "", "run the V4 Acceptance wrapper", "", true, false, false},
        {"v4_acceptance in tests", "/work/Other", "", "", "tools/v4_acceptance.cmd", true, false, false},
        {"overlay window, any project", "/work/Other", "Draw an overlay window", "", "", false, true, false},
        {"overlays json", "/work/Other", "", "edit virud_v4_overlays.json", "", false, true, false},
        {"acceptance only", "/work/Other", "Overlay 12: acceptance only", "", "", false, false, false},
        {"do not edit overlays", "/work/Other", "", "promote; do not edit", "check overlay", false, false, false},
        {"do not edit without overlay", "/work/Other", "", "do not edit src", "", false, false, false},
        {"audit matrix", trevik, "", "write docs/cli_audit_matrix.md", "", false, false, true},
        {"capability gaps", trevik, "Audit CLI capability gaps", "", "", false, false, true},
        {"verified gap analysis", trevik, "", "", "Produce a verified gap analysis", false, false, true},
        {"options struct, cli and audit", trevik, "", "map trv_build_options_t to the CLI", "audit it", false, false,
         true},
        {"options struct without audit", trevik, "", "map trv_build_options_t to the CLI", "", false, false, false},
        {"audit matrix outside Trevik", "/src/Testproject/Trevik", "", "cli_audit_matrix.md", "", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ws::ActiveProject().ProjectFolder = c.folder;
        cycle::WorkOrder order;
        order.Tasks = c.tasks;
        order.TestsRequired = c.tests;
        EXPECT_EQ(IsOrvistanAcceptanceTask(order, c.summary), c.acceptance);
        EXPECT_EQ(IsOrvistanPromotionTask(order, c.summary), c.promotion);
        EXPECT_EQ(IsTrevikCliAuditTask(order, c.summary), c.trevikAudit);
    }
}

}  // namespace
}  // namespace mardotel::tool_bridge
