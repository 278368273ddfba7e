// Whether the cycle works on a Trevik audit task: the project is a Trevik
// project and its work order names the audit matrix, the capability gap audit
// or the verified gap analysis (compared in upper case). The validation and
// review steps then decide from fixed artifact files. Reads the loaded
// project only.
#pragma once

#include <string_view>

namespace mardotel::cycle {

bool NamesTrevikAuditTask(std::string_view workOrderText);

}  // namespace mardotel::cycle
