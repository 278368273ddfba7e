/*
 * Holds the client's single process-wide state object and the calls that set it up and tune it.
 * LmsState creates that object on first use. EnsureLmsInitialized runs LMS_Initialize with a blank
 * URL when nothing has done so yet. Every initialise resets the base URL, error, slot texts and
 * cloud lock, but the retry, ttl and load settings get their defaults only on the first call, so
 * setters called after that survive later initialises.
 */
#include "model_clients/lms/lms_client.h"

#include "http/thread_state.h"
#include "model_clients/detail/endpoint_text.h"
#include "model_clients/lms/detail/lms_client_state.h"
#include "model_clients/lms/lms_locks.h"

namespace mardotel::model_clients {

namespace detail {

LmsClientState& LmsState() {
    static LmsClientState state;
    return state;
}

void SetLmsError(std::int32_t code, const std::string& text) {
    LmsState().lastErrorCode = code;
    LmsState().lastErrorText = text;
}

void EnsureLmsInitialized() {
    // A blank URL makes LMS_Initialize take kLmsDefaultBaseUrl.
    if (LmsState().initialised == 0) LMS_Initialize("");
}

}  // namespace detail

void LMS_Initialize(const std::string& baseUrl) {
    detail::LmsClientState& s = detail::LmsState();
    const std::string url = detail::TrimSpaces(baseUrl);
    s.baseUrl = url.empty() ? std::string(kLmsDefaultBaseUrl) : url;
    http::HTP_Initialize();
    detail::SetLmsError(0, "");
    {
        // Both slots' model and instance texts are emptied while the slot lock is held.
        detail::SlotLockScope lock;
        for (int i = 0; i < 2; ++i) {
            s.slotModel[i].clear();
            s.slotInstance[i].clear();
        }
    }
    s.initialised = 1;
    s.cloudLock.store(0);
    // defaultsSet stays 1 from then on. LMS_SetTTL(600) called before the first initialise is
    // overwritten by 0, but the same call made after it survives any later LMS_Initialize.
    if (s.defaultsSet == 0) {
        s.retryAttempts = 3;
        s.retryFlag = 1;
        s.retryDelayMs = 350;
        s.ttlSeconds = 0;
        s.lastReasoning.clear();
        s.lastResponseId.clear();
        s.lastIntegrationNames.clear();
        s.lastRouteKind = 0;
        s.autoLoad = 1;
        s.loadWaitMs = 20000;
        s.pollIntervalMs = 500;
        s.defaultsSet = 1;
    }
}

void LMS_SetTTL(std::int32_t seconds) {
    // For example, -5 gives 0, so no ttl is sent, and 100000 gives 86400.
    detail::LmsState().ttlSeconds = seconds < 0 ? 0 : (seconds > 86400 ? 86400 : seconds);
}

void LMS_SetRetryPolicy(std::int32_t attempts, std::int32_t flag, std::int32_t delayMs) {
    detail::LmsClientState& s = detail::LmsState();
    s.retryAttempts = attempts <= 0 ? 1 : (attempts > 10 ? 10 : attempts);
    s.retryFlag = flag != 0 ? 1 : 0;
    // A delay under 50 takes 350 rather than 50: 20 gives 350 and 9000 gives 5000.
    s.retryDelayMs = delayMs < 50 ? 350 : (delayMs > 5000 ? 5000 : delayMs);
}

void LMS_SetAutoLoad(std::int32_t enabled, std::int32_t loadWaitMs, std::int32_t pollIntervalMs) {
    detail::LmsClientState& s = detail::LmsState();
    s.autoLoad = enabled != 0 ? 1 : 0;
    // A value of 500 is raised to 1000; a value of 0 or below leaves the stored wait untouched.
    if (loadWaitMs > 0) s.loadWaitMs = loadWaitMs < 1000 ? 1000 : (loadWaitMs > 120000 ? 120000 : loadWaitMs);
    if (pollIntervalMs > 0)
        s.pollIntervalMs = pollIntervalMs < 100 ? 100 : (pollIntervalMs > 5000 ? 5000 : pollIntervalMs);
}

std::int32_t LMS_GetAutoLoad() { return detail::LmsState().autoLoad; }

}  // namespace mardotel::model_clients
