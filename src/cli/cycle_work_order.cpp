#include "cli/cycle_work_order.h"

namespace mardotel::cli {

bool ParseCliWorkOrderMarkdown(std::string_view, std::string_view, std::string_view, std::string_view,
                               cycle::WorkOrder&, std::string&, std::string&, std::string& message) {
    message = "Supplied work orders are not available in this build.";
    return false;
}

bool WriteCliCycleWorkOrder(std::string_view, std::string& message) {
    message = "Supplied work orders are not available in this build.";
    return false;
}

}  // namespace mardotel::cli
