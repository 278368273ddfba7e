// The local model server client's process-wide state, shared by the client's
// own files (core, load table, model management and the chat layers above
// them). The settings, error and last-call results are unguarded: callers run
// one server call at a time. The four slot texts, the load table, the filled
// count, the alternation counter and the table's initialised flag are read
// and written only under the re-entrant slot lock (LMS_LockSlots). The locks,
// the busy count and the guards of the serialised operations are atomics.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace mardotel::model_clients::detail {

// One entry of the load table.
struct LmsSlotRecord {
    std::string instanceName;  // holds 255 characters
    std::int32_t requestCount = 0;
};

struct LmsClientState {
    std::string baseUrl;
    std::int32_t initialised = 0;
    std::int32_t lastErrorCode = 0;
    std::string lastErrorText;
    std::string bearerKey;  // never set by the client; requests carry the thread's default token

    // Guarded by the slot lock.
    std::string slotModel[2];
    std::string slotInstance[2];

    std::int32_t retryAttempts = 0;
    std::int32_t retryFlag = 0;
    std::int32_t retryDelayMs = 0;
    std::int32_t ttlSeconds = 0;
    std::string lastReasoning;
    std::string lastResponseId;
    std::int32_t lastRouteKind = 0;
    std::string lastIntegrationNames;
    std::int32_t autoLoad = 0;
    std::int32_t loadWaitMs = 0;
    std::int32_t pollIntervalMs = 0;
    std::int32_t defaultsSet = 0;

    std::atomic<std::int32_t> busyCount{0};
    std::atomic<std::int32_t> cloudLock{0};
    std::atomic<std::int32_t> slotLock{0};
    std::atomic<std::uint64_t> slotOwner{0};
    std::int32_t slotDepth = 0;  // touched only by the owner

    // Guarded by the slot lock.
    std::array<LmsSlotRecord, 2> loadTable;
    std::int32_t loadTableReady = 0;
    std::int32_t filledSlots = 0;
    std::int32_t alternation = 0;
};

LmsClientState& LmsState();

void SetLmsError(std::int32_t code, const std::string& text);

// Runs LMS_Initialize("") when the client is not initialised yet.
void EnsureLmsInitialized();

// Holds one serialised operation's guard for a scope: taken by an atomic
// exchange, yielding between tries, cleared on every way out.
class SerialGuard {
public:
    explicit SerialGuard(std::atomic<bool>& flag);
    ~SerialGuard();
    SerialGuard(const SerialGuard&) = delete;
    SerialGuard& operator=(const SerialGuard&) = delete;

private:
    std::atomic<bool>& flag_;
};

// Holds the slot lock for a scope.
class SlotLockScope {
public:
    SlotLockScope();
    ~SlotLockScope();
    SlotLockScope(const SlotLockScope&) = delete;
    SlotLockScope& operator=(const SlotLockScope&) = delete;
};

// The guard of model detection.
std::atomic<bool>& DetectGuard();

}  // namespace mardotel::model_clients::detail
