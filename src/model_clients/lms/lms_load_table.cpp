/*
 * Keeps a two-slot table of instance names with per-slot request counts and uses it to spread
 * requests over the two slots. LMS_RefreshSlots fills the table from LMS_DetectModels and
 * LMS_GetSlotInstance. LMS_PickSlotInstance chooses the slot with fewer requests, and
 * LMS_NoteSlotRequest counts a request against the slot holding its instance. Slots 1 and 2 sit at
 * index 0 and 1 of the state's loadTable and are read and written under the slot lock.
 */
#include "model_clients/lms/lms_load_table.h"

#include "model_clients/detail/endpoint_text.h"
#include "model_clients/lms/detail/lms_client_state.h"
#include "model_clients/lms/lms_models.h"

namespace mardotel::model_clients {

namespace {

// Names longer than this are cut before they are stored.
constexpr std::size_t kSlotNameBytes = 255;

bool ValidSlot(std::int32_t slot) { return slot == 1 || slot == 2; }

// Callers check ValidSlot first; the index is the slot number minus one.
detail::LmsSlotRecord& Record(std::int32_t slot) { return detail::LmsState().loadTable[slot - 1]; }

}  // namespace

void LMS_InitSlotTable() {
    detail::SlotLockScope lock;
    LMS_ResetSlotStats(1);
    LMS_ResetSlotStats(2);
    detail::LmsClientState& s = detail::LmsState();
    s.filledSlots = 0;
    s.alternation = 0;
    // loadTableReady lets the refresh and note calls set the table up on first use.
    s.loadTableReady = 1;
}

void LMS_ResetSlotStats(std::int32_t slot) {
    if (!ValidSlot(slot)) return;
    detail::SlotLockScope lock;
    Record(slot) = detail::LmsSlotRecord();
}

void LMS_AssignSlot(std::int32_t slot, const std::string& instanceName) {
    if (!ValidSlot(slot)) return;
    detail::SlotLockScope lock;
    const std::string name = detail::TrimSpaces(instanceName);
    if (name.empty()) {
        LMS_ResetSlotStats(slot);
        return;
    }
    // A different name, compared without case, starts from fresh counts; reassigning the same
    // instance keeps its request count.
    if (!detail::SameNoCase(name, Record(slot).instanceName)) LMS_ResetSlotStats(slot);
    Record(slot).instanceName = detail::CutText(name, kSlotNameBytes);
}

std::int32_t LMS_FindSlotByName(const std::string& instanceName) {
    // Both sides are trimmed and upper-cased, so " QWEN:2 " finds a slot holding "qwen:2"; no
    // match gives 0.
    const std::string name = detail::UpperAscii(detail::TrimSpaces(instanceName));
    if (name.empty()) return 0;
    detail::SlotLockScope lock;
    for (std::int32_t slot = 1; slot <= 2; ++slot)
        if (detail::UpperAscii(detail::TrimSpaces(Record(slot).instanceName)) == name) return slot;
    return 0;
}

void LMS_RefreshSlots() {
    bool ready = false;
    {
        detail::SlotLockScope lock;
        ready = detail::LmsState().loadTableReady != 0;
    }
    // The ready flag is read under the lock, but the initialisation and the model detection run
    // outside it.
    if (!ready) LMS_InitSlotTable();
    LMS_DetectModels();
    const std::string first = LMS_GetSlotInstance(1);
    const std::string second = LMS_GetSlotInstance(2);
    LMS_AssignSlot(1, first);
    LMS_AssignSlot(2, second);
    detail::SlotLockScope lock;
    // The count, 0 to 2, is of the non-blank instances read in this pass.
    detail::LmsState().filledSlots = (detail::IsBlank(first) ? 0 : 1) + (detail::IsBlank(second) ? 0 : 1);
}

std::string LMS_PickSlotInstance() {
    LMS_RefreshSlots();
    detail::SlotLockScope lock;
    detail::LmsClientState& s = detail::LmsState();
    // When nothing is loaded the result is an empty name.
    if (s.filledSlots == 0) return {};
    const bool has1 = !detail::IsBlank(Record(1).instanceName);
    const bool has2 = !detail::IsBlank(Record(2).instanceName);
    std::int32_t slot = 0;
    if (has1 && !has2) {
        slot = 1;
    } else if (has2 && !has1) {
        slot = 2;
    } else if (has1 && has2) {
        // With both slots filled, fewer requests wins: counts 3 and 5 pick slot 1.
        if (Record(1).requestCount != Record(2).requestCount) {
            slot = Record(1).requestCount < Record(2).requestCount ? 1 : 2;
        } else {
            // On a tie the counter alternates; the first tie gives slot 2 because alternation 1 is
            // odd, and the next tie gives slot 1.
            ++s.alternation;
            slot = (s.alternation % 2 != 0) ? 2 : 1;
        }
    }
    return slot == 0 ? std::string() : detail::TrimSpaces(Record(slot).instanceName);
}

void LMS_NoteSlotRequest(const std::string& instanceName) {
    if (detail::IsBlank(instanceName)) return;
    bool ready = false;
    {
        detail::SlotLockScope lock;
        ready = detail::LmsState().loadTableReady != 0;
    }
    // On first use the table is refreshed before any counting.
    if (!ready) LMS_RefreshSlots();
    auto countAgainstSlot = [&] {
        detail::SlotLockScope lock;
        const std::int32_t slot = LMS_FindSlotByName(instanceName);
        if (slot != 0) ++Record(slot).requestCount;
        return slot != 0;
    };
    // A name not found in either slot triggers one refresh and a second try; if it is still not
    // found, the request goes uncounted.
    if (countAgainstSlot()) return;
    LMS_RefreshSlots();
    countAgainstSlot();
}

}  // namespace mardotel::model_clients
