// The load table: two records, one per model slot, holding the slot's
// instance name and the number of requests noted against it since it last
// received a different name. Picks spread requests over the two slots: the
// slot with fewer requests, and on a tie slot 2 first, then alternating.
// Everything here runs under the re-entrant slot lock, which is never held
// while the server is asked (a refresh runs model detection outside it).
#pragma once

#include <cstdint>
#include <string>

namespace mardotel::model_clients {

void LMS_InitSlotTable();
// Slot 1 or 2 only: empties its name and request count.
void LMS_ResetSlotStats(std::int32_t slot);
// Slot 1 or 2 only. A blank name resets the slot; a name that differs (case
// aside) from the slot's restarts its count; the name keeps 255 characters.
void LMS_AssignSlot(std::int32_t slot, const std::string& instanceName);
// The first slot whose name equals the trimmed name (case aside), else 0.
std::int32_t LMS_FindSlotByName(const std::string& instanceName);
// Detects the server's models and copies the two slot instances in.
void LMS_RefreshSlots();
// The trimmed instance name of the chosen slot, or "" when none is filled.
std::string LMS_PickSlotInstance();
// Counts one request against the slot holding the name.
void LMS_NoteSlotRequest(const std::string& instanceName);

}  // namespace mardotel::model_clients
