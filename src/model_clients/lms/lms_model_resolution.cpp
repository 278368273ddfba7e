/*
 * Turns a model request into a loaded instance name, and optionally a second instance of the same
 * base model, using the two slot records. A request whose provider prefix is not local is returned
 * unchanged. Otherwise models are detected and the slots read. The request is then handled as
 * blank, as a base with an instance suffix, or as a plain name, loading on demand where allowed
 * and reading the slots again after a load. When nothing matches, the first filled slot stands in.
 */
#include "model_clients/lms/lms_model_resolution.h"

#include "json/error_state.h"
#include "model_clients/detail/endpoint_text.h"
#include "model_clients/lms/detail/lms_client_state.h"
#include "model_clients/lms/lms_client.h"
#include "model_clients/lms/lms_instance_names.h"
#include "model_clients/lms/lms_load_table.h"
#include "model_clients/lms/lms_models.h"
#include "model_clients/lms/lms_server_urls.h"

namespace mardotel::model_clients {

namespace {

using detail::IsBlank;
using detail::SameNoCase;
using detail::TrimSpaces;

void Debug(const std::string& line) { json::WriteDebugLog(0, line); }

// Snapshot of both slots: the instance name, the model key, and that key without its instance
// suffix.
struct SlotView {
    std::string instance[2];
    std::string key[2];
    std::string base[2];

    bool Filled(int i) const { return !IsBlank(instance[i]); }
};

SlotView ReadSlots() {
    SlotView v;
    for (int i = 0; i < 2; ++i) {
        v.instance[i] = LMS_GetSlotInstance(i + 1);
        v.key[i] = LMS_GetSlotModel(i + 1);
        v.base[i] = LMS_StripInstanceSuffix(v.key[i]);
    }
    return v;
}

SlotView DetectAndReadSlots() {
    LMS_DetectModels();
    return ReadSlots();
}

// The load table's pick, or slot 1's instance when it has none; that instance may itself be blank.
std::string PickOrFirst(const SlotView& v) {
    std::string picked = LMS_PickSlotInstance();
    return IsBlank(picked) ? v.instance[0] : picked;
}

}  // namespace

void LMS_ResolveModelSelection(const std::string& request, std::int32_t allowFallback, std::string& primary,
                               std::string& fallback) {
    primary.clear();
    fallback.clear();
    const std::string r = TrimSpaces(request);
    std::string s = r;
    detail::EnsureLmsInitialized();
    std::string provider, model;
    // A local prefix is stripped and the rest resolved here; any other provider is passed through
    // as primary.
    if (LMS_ParseProviderPrefix(r, provider, model)) {
        if (provider != "local") {
            primary = r;
            return;
        }
        s = TrimSpaces(model);
    }
    SlotView v = DetectAndReadSlots();

    std::string base;
    if (s.empty()) {
        // Blank request: with both slots filled, the load table spreads the pick; with one filled,
        // that one; with none, primary stays empty.
        if (v.Filled(0) && v.Filled(1))
            primary = PickOrFirst(v);
        else if (v.Filled(0) || v.Filled(1))
            primary = v.Filled(0) ? v.instance[0] : v.instance[1];
    } else if (std::int32_t n = 0; LMS_SplitInstanceSuffix(s, base, n)) {
        // Instances are added only when more than one is asked for, auto-load is on and fewer are
        // loaded. The slots are then read again.
        if (n > 1 && LMS_GetAutoLoad() != 0) {
            const std::int32_t current = LMS_CountLoadedInstances(base);
            Debug("LMS_ResolveModelSelection: auto-load request '" + s + "' current=" + std::to_string(current));
            if (current < n) {
                LMS_EnsureModelInstanceCount(base, n, 0, 0);
                v = DetectAndReadSlots();
            }
        }
        primary = TrimSpaces(LMS_GetNthInstanceId(base, n));
        // When the nth instance is unknown, a slot with the same base stands in, else any filled
        // slot.
        if (primary.empty()) {
            if (v.Filled(0) && SameNoCase(v.base[0], base))
                primary = v.instance[0];
            else if (v.Filled(1) && SameNoCase(v.base[1], base))
                primary = v.instance[1];
            else
                primary = v.Filled(0) ? v.instance[0] : v.instance[1];
        }
    } else {
        base = s;
        if (LMS_IsModelLoaded(s) == 0) {
            Debug("LMS_ResolveModelSelection: requested model '" + s + "' is not loaded; attempting on-demand load");
            if (!LMS_LoadModelInstance(s, "", 0).empty()) v = DetectAndReadSlots();
        }
        // An exact instance match comes first. Next is a load-table pick when both slots hold the
        // requested base, then a single slot with that base.
        if (SameNoCase(v.instance[0], s) && v.Filled(0))
            primary = v.instance[0];
        else if (SameNoCase(v.instance[1], s) && v.Filled(1))
            primary = v.instance[1];
        else if (v.Filled(0) && v.Filled(1) && SameNoCase(v.base[0], v.base[1]) && SameNoCase(base, v.base[0]))
            primary = PickOrFirst(v);
        else if (v.Filled(0) && SameNoCase(v.base[0], base))
            primary = v.instance[0];
        else if (v.Filled(1) && SameNoCase(v.base[1], base))
            primary = v.instance[1];
        else {
            primary = v.Filled(0) ? v.instance[0] : v.instance[1];
            if (!primary.empty())
                Debug("LMS_ResolveModelSelection: Requested model '" + s + "' not loaded, using '" + primary +
                      "' instead");
        }
    }

    // A fallback is sought only when asked, a primary was found and a base is known. It is the
    // first filled slot with the same base but another instance. A blank request never gets one,
    // since base stays empty.
    if (allowFallback != 0 && !IsBlank(primary) && !base.empty()) {
        for (int i = 0; i < 2 && fallback.empty(); ++i)
            if (v.Filled(i) && !SameNoCase(v.instance[i], primary) && SameNoCase(v.base[i], base))
                fallback = v.instance[i];
    }
    Debug("LMS_ResolveModelSelection: request='" + r + "' primary='" + primary + "' fallback='" + fallback + "'");
}

}  // namespace mardotel::model_clients
