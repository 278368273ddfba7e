/*
 * Queries the local model server's two model listings, picks loaded chat instances from them and
 * keeps the first two in the client's two slots; the counting, lookup, loading and unloading
 * functions build on the same listing. ReadManagedListing flattens the managed listing into one
 * entry per loaded instance, in listing order. LMS_DetectModels, LMS_CountLoadedInstances and
 * LMS_GetNthInstanceId all read that flat list, and the counting and lookup fall back to the slots
 * when the listing comes back blank. Slot texts are read and written only inside SlotLockScope,
 * while the server is asked outside it. LMS_EnsureModelInstanceCount drives loading by loading one
 * instance, then polling detection and counting until the count rises or its wait runs out.
 */
#include "model_clients/lms/lms_models.h"

#include <chrono>
#include <thread>
#include <vector>

#include "http/request.h"
#include "http/text_ops.h"
#include "http/thread_state.h"
#include "json/error_state.h"
#include "json/getters.h"
#include "json/serializer.h"
#include "json/setters.h"
#include "json/utf8_api.h"
#include "model_clients/detail/endpoint_text.h"
#include "model_clients/lms/detail/lms_client_state.h"
#include "model_clients/detail/owned_json_doc.h"
#include "model_clients/lms/lms_client.h"
#include "model_clients/lms/lms_instance_names.h"
#include "model_clients/lms/lms_server_urls.h"

namespace mardotel::model_clients {

namespace {

using detail::IsBlank;
using detail::OwnedJsonDoc;
using detail::SameNoCase;
using detail::TrimSpaces;

// Sends the line to the JSON library's debug log at level 0.
void Debug(const std::string& line) { json::WriteDebugLog(0, line); }

// Used for every case-insensitive test of state and type fields, so " Loaded " becomes "loaded"
// before it is compared.
std::string LowerTrim(const std::string& text) { return detail::LowerAscii(TrimSpaces(text)); }

// One loaded instance of the managed listing, in listing order.
struct ManagedInstance {
    // The first non-blank of the entry's key, model_key or id; it is repeated on every instance of
    // that entry.
    std::string modelKey;
    // The entry's type text as given; detection skips instances whose lowered, trimmed type is
    // "embeddings".
    std::string type;
    std::string id;  // the model key when the server names none
};

// Builds an indexed path such as "data[3]"; nested calls give paths like
// "data[0].loaded_instances[1]".
std::string ItemPath(const std::string& array, std::int32_t index) { return array + "[" + std::to_string(index) + "]"; }

// False when the listing does not parse. Entries come from "data", or from
// "models" when "data" is missing or empty.
bool ReadManagedListing(const std::string& listing, std::vector<ManagedInstance>& instances) {
    instances.clear();
    const OwnedJsonDoc doc = OwnedJsonDoc::FromUtf8(listing);
    if (!doc) return false;
    // "data" is used only when it has at least one element, otherwise "models" is read; a length
    // of zero or less in either gives an empty list that still returns true.
    const std::string entries = json::W_JSON_ArrayGetLength(doc.get(), u"data") > 0 ? "data" : "models";
    const std::int32_t count = json::W_JSON_ArrayGetLength(doc.get(), json::AnsiToWide(entries));
    for (std::int32_t i = 0; i < count; ++i) {
        const std::string entry = ItemPath(entries, i);
        const std::string key =
            LMS_GetFirstStringByPaths(doc.get(), entry + ".key|" + entry + ".model_key|" + entry + ".id");
        // An entry with no key is dropped together with all of its instances.
        if (key.empty()) continue;
        const std::string type = json::JSON_GetStringA(doc.get(), entry + ".type");
        const std::string list = entry + ".loaded_instances";
        const std::int32_t loaded = json::W_JSON_ArrayGetLength(doc.get(), json::AnsiToWide(list));
        for (std::int32_t j = 0; j < loaded; ++j) {
            const std::string item = ItemPath(list, j);
            const std::string state = LowerTrim(json::JSON_GetStringA(doc.get(), item + ".state"));
            // An instance with no state counts as loaded; any other state, such as "loading", is
            // skipped.
            if (!state.empty() && state != "loaded") continue;
            std::string id =
                LMS_GetFirstStringByPaths(doc.get(), item + ".id|" + item + ".instance_id|" + item + ".identifier");
            // There is one entry per instance, so a model with two loaded instances appears twice
            // and counting just counts the matching entries.
            instances.push_back({key, type, id.empty() ? key : id});
        }
    }
    return true;
}

}  // namespace

std::int32_t LMS_SendJsonRequest(const std::string& method, const std::string& url, const std::string& body,
                                 std::string& reply) {
    // The reply starts out empty, so a failed call leaves nothing from an earlier use of the same
    // string.
    reply.clear();
    http::HtpHeaderList headers;
    // The verb is trimmed and upper-cased only for the header test, so " post" still gets the JSON
    // Content-Type; the method is passed on to HTP_Execute as given.
    const std::string verb = detail::UpperAscii(TrimSpaces(method));
    if (verb == "POST" || verb == "PUT" || verb == "PATCH")
        headers.emplace_back(u"Content-Type", u"application/json; charset=utf-8");
    return http::HTP_Execute(method, url, body, 0, http::HTP_GetUserAgentIndex(), headers, reply);
}

std::string LMS_QueryManagedModels() {
    detail::EnsureLmsInitialized();
    const std::string url = LMS_GetManagedModelsURL();
    std::string reply;
    // Only exactly 200 counts as success here; any other status, 201 included, sets code 702 and
    // returns "".
    if (LMS_SendJsonRequest("GET", url, "", reply) == 200) {
        // Only the error code is reset on success; the error text is not touched.
        detail::LmsState().lastErrorCode = 0;
        return reply;
    }
    detail::SetLmsError(702, "Failed to query managed models from " + url);
    return {};
}

std::string LMS_QueryRuntimeModels() {
    detail::EnsureLmsInitialized();
    const std::string url = LMS_GetRuntimeModelsURL();
    std::int32_t status = 0;
    std::u16string reply;
    // Unlike the managed query, this one goes through HTP_Simple with the client's bearer key, and
    // the wide reply is converted to UTF-8.
    http::HTP_Simple("GET", url, status, reply, "", detail::LmsState().bearerKey);
    if (status == 200) {
        detail::LmsState().lastErrorCode = 0;
        return http::HTP_WideToUtf8(reply);
    }
    detail::SetLmsError(702, "Failed to query runtime models from " + url);
    return {};
}

std::string LMS_GetFirstStringByPaths(json::JsonDocHandle document, const std::string& paths) {
    // The paths are tried in order and empty pieces, as in "a||b", are skipped. For "x.key|x.id"
    // with key "  ", the blank key is passed over and the id is returned.
    for (const std::string& piece : detail::SplitAt(paths, '|')) {
        const std::string path = TrimSpaces(piece);
        if (path.empty()) continue;
        std::string value =
            TrimSpaces(json::WideToAnsi(json::W_JSON_GetStringByPath(document, json::AnsiToWide(path))));
        if (!value.empty()) return value;
    }
    return {};
}

void LMS_DetectModels() {
    // Serialises detection so two refreshes never interleave their slot writes.
    detail::SerialGuard guard(detail::DetectGuard());
    detail::LmsClientState& s = detail::LmsState();
    bool cached = false;
    {
        detail::SlotLockScope lock;
        cached = !IsBlank(s.slotModel[0]) || !IsBlank(s.slotModel[1]);
    }
    detail::EnsureLmsInitialized();

    std::vector<std::pair<std::string, std::string>> found;  // model key, instance
    std::string source = "managed";
    // The managed listing is tried first; embeddings instances are skipped and at most two chat
    // instances are kept, one per slot.
    const std::string managed = LMS_QueryManagedModels();
    std::vector<ManagedInstance> instances;
    if (!IsBlank(managed) && ReadManagedListing(managed, instances)) {
        for (const auto& inst : instances) {
            if (found.size() == 2) break;
            if (LowerTrim(inst.type) != "embeddings") found.emplace_back(inst.modelKey, inst.id);
        }
    }
    // The runtime listing is asked only when the managed one gave no chat instance, because its
    // query failed, it did not parse or it held only embeddings.
    if (found.empty()) {
        source = "runtime";
        const std::string runtime = LMS_QueryRuntimeModels();
        if (IsBlank(runtime)) {
            // The slots are left untouched on this return; in the cached case the code is 0 but
            // the message still explains the missing data.
            if (cached)
                detail::SetLmsError(0, "Model refresh returned no data; using cached loaded model list.");
            else
                detail::SetLmsError(705, "No models returned from LM Studio");
            return;
        }
        const OwnedJsonDoc doc = OwnedJsonDoc::FromUtf8(runtime);
        if (!doc) {
            detail::SetLmsError(704, "Could not parse runtime model list JSON");
            return;
        }
        const std::int32_t count = json::W_JSON_ArrayGetLength(doc.get(), u"data");
        if (count <= 0) {
            detail::SetLmsError(706, "Runtime model list missing data array");
            return;
        }
        // Runtime entries need a state of exactly "loaded" after lowering, unlike managed
        // instances where a missing state passes, and each one's id serves as both key and
        // instance.
        for (std::int32_t i = 0; i < count && found.size() < 2; ++i) {
            const std::string entry = ItemPath("data", i);
            const std::string id = TrimSpaces(json::JSON_GetStringA(doc.get(), entry + ".id"));
            if (LowerTrim(json::JSON_GetStringA(doc.get(), entry + ".state")) != "loaded" || id.empty() ||
                LowerTrim(json::JSON_GetStringA(doc.get(), entry + ".type")) == "embeddings")
                continue;
            found.emplace_back(id, id);
        }
    }
    {
        // Both slots are rewritten; a slot beyond the number found is cleared, so finding one
        // model empties slot 2.
        detail::SlotLockScope lock;
        for (std::size_t i = 0; i < 2; ++i) {
            const std::string key = i < found.size() ? TrimSpaces(found[i].first) : std::string();
            const std::string instance = i < found.size() ? TrimSpaces(found[i].second) : std::string();
            s.slotModel[i] = key;
            // A blank instance falls back to the key, so a filled slot always has an instance
            // text.
            s.slotInstance[i] = instance.empty() ? key : instance;
        }
    }
    // Code 705 is set whenever nothing was found, even when a listing parsed.
    if (found.empty())
        detail::SetLmsError(705, "No loaded chat-capable model found in LM Studio");
    else
        detail::SetLmsError(0, "");
    // The log reads the slots back through the public getters after the lock scope above has
    // closed.
    Debug("LMS_DetectModels: source=" + source + ", count=" + std::to_string(found.size()) + ", slot1='" +
          LMS_GetSlotModel(1) + "' -> '" + LMS_GetSlotInstance(1) + "', slot2='" + LMS_GetSlotModel(2) + "' -> '" +
          LMS_GetSlotInstance(2) + "'");
}

std::string LMS_GetSlotModel(std::int32_t slot) {
    // Slots are numbered 1 and 2 and map to indexes 0 and 1.
    if (slot != 1 && slot != 2) return {};
    detail::SlotLockScope lock;
    return TrimSpaces(detail::LmsState().slotModel[slot - 1]);
}

std::string LMS_GetSlotInstance(std::int32_t slot) {
    if (slot != 1 && slot != 2) return {};
    detail::SlotLockScope lock;
    const detail::LmsClientState& s = detail::LmsState();
    const std::string instance = TrimSpaces(s.slotInstance[slot - 1]);
    // The key stands in when no instance is stored for the slot.
    return instance.empty() ? TrimSpaces(s.slotModel[slot - 1]) : instance;
}

std::int32_t LMS_CountLoadedInstances(const std::string& modelKey) {
    const std::string key = TrimSpaces(modelKey);
    if (key.empty()) return 0;
    const std::string listing = LMS_QueryManagedModels();
    // With no managed listing, only the slots are counted, so the answer is at most 2; for
    // example, both slots holding "qwen" give 2 for "QWEN".
    if (IsBlank(listing)) {
        detail::SlotLockScope lock;
        const detail::LmsClientState& s = detail::LmsState();
        return (SameNoCase(s.slotModel[0], key) ? 1 : 0) + (SameNoCase(s.slotModel[1], key) ? 1 : 0);
    }
    std::vector<ManagedInstance> instances;
    // A listing that does not parse gives 0 even when the slots know the model.
    if (!ReadManagedListing(listing, instances)) return 0;
    std::int32_t count = 0;
    for (const auto& inst : instances) count += SameNoCase(inst.modelKey, key) ? 1 : 0;
    return count;
}

std::string LMS_GetNthInstanceId(const std::string& modelKey, std::int32_t n) {
    // An n below 1 is treated as 1.
    if (n < 1) n = 1;
    const std::string key = TrimSpaces(modelKey);
    if (key.empty()) return {};
    const std::string listing = LMS_QueryManagedModels();
    if (IsBlank(listing)) {
        // The slot fallback covers only n of 1 or 2, and slot n itself must hold the key, so n=2
        // with the key only in slot 1 gives "".
        if (n > 2) return {};
        detail::SlotLockScope lock;
        const detail::LmsClientState& s = detail::LmsState();
        if (!SameNoCase(s.slotModel[n - 1], key)) return {};
        const std::string instance = TrimSpaces(s.slotInstance[n - 1]);
        return instance.empty() ? TrimSpaces(s.slotModel[n - 1]) : instance;
    }
    std::vector<ManagedInstance> instances;
    if (!ReadManagedListing(listing, instances)) return {};
    std::int32_t seen = 0;
    for (const auto& inst : instances)
        if (SameNoCase(inst.modelKey, key) && ++seen == n) return inst.id;
    return {};
}

std::int32_t LMS_IsModelLoaded(const std::string& request) {
    // A "local" prefix is stripped, as in "local:qwen" to "qwen", while any other known provider
    // gives 0; a selector without a known prefix is used whole.
    std::string r = TrimSpaces(request);
    if (r.empty()) return 0;
    std::string provider, model;
    if (LMS_ParseProviderPrefix(r, provider, model)) {
        if (provider != "local") return 0;
        r = model;
        if (r.empty()) return 0;
    }
    {
        detail::SlotLockScope lock;
        const detail::LmsClientState& s = detail::LmsState();
        // The slots are checked first, matching either the model key or the instance text, without
        // asking the server.
        for (int i = 0; i < 2; ++i)
            if (SameNoCase(s.slotModel[i], r) || SameNoCase(s.slotInstance[i], r)) return 1;
    }
    std::string base;
    std::int32_t number = 0;
    // When the text splits into a base and a number, the model counts as loaded once the listing
    // shows at least that many instances of the base; a number of 2 needs two.
    if (LMS_SplitInstanceSuffix(r, base, number) && LMS_CountLoadedInstances(base) >= number) return 1;
    return 0;
}

std::string LMS_LoadModelInstance(const std::string& modelKey, const std::string& wantedInstanceName,
                                  std::int32_t contextLength) {
    const std::string key = TrimSpaces(modelKey);
    const std::string wanted = TrimSpaces(wantedInstanceName);
    if (key.empty()) return {};
    Debug("LMS_LoadModelInstance: model='" + key + "' desired_instance='" + wanted + "'");
    std::string body;
    {
        // The body holds "model" and, when given, "context_length", e.g.
        // {"model":"qwen","context_length":8192}; no document means code 704 and "".
        const OwnedJsonDoc doc = OwnedJsonDoc::NewObject();
        if (!doc) {
            detail::SetLmsError(704, "Failed to build LM Studio load request.");
            return {};
        }
        json::JSON_SetStringA(doc.get(), "model", key);
        // A context length of 0 or less is left out of the body.
        if (contextLength > 0) json::W_JSON_SetIntegerByPath(doc.get(), u"context_length", contextLength);
        body = json::WideToUtf8(json::W_JSON_ToString(doc.get(), 0, 0));
    }
    std::string reply;
    const std::int32_t status = LMS_SendJsonRequest("POST", LMS_GetLoadURL(), body, reply);
    // The logged reply is trimmed, cut to 180 bytes and stripped of line breaks, so the debug
    // entry stays on one line.
    std::string shown = TrimSpaces(reply).substr(0, 180);
    for (char& c : shown)
        if (c == '\r' || c == '\n') c = ' ';
    Debug("LMS_LoadModelInstance: HTTP status=" + std::to_string(status) +
          (reply.empty() ? std::string() : ", response='" + shown + "'"));
    // Both 200 and 201 count as a successful load.
    if (status != 200 && status != 201) {
        detail::SetLmsError(703, "LM Studio load request failed (" + std::to_string(status) + ")");
        return {};
    }
    std::string id;
    {
        const OwnedJsonDoc doc = OwnedJsonDoc::FromUtf8(reply);
        // A reply that is not JSON leaves the id empty and falls through to the fallback below.
        if (doc)
            id = LMS_GetFirstStringByPaths(doc.get(),
                                           "instance_id|id|loaded_instance.id|loaded_instance.instance_id|"
                                           "data.instance_id|data.id");
    }
    // After an accepted status the result is never empty: the server's id, else the wanted name,
    // else the key.
    if (id.empty()) id = wanted.empty() ? key : wanted;
    detail::SetLmsError(0, "");
    Debug("LMS_LoadModelInstance: loaded instance='" + id + "'");
    return id;
}

std::int32_t LMS_UnloadModelInstance(const std::string& instanceId) {
    const std::string id = TrimSpaces(instanceId);
    if (id.empty()) return 0;
    std::string body;
    {
        const OwnedJsonDoc doc = OwnedJsonDoc::NewObject();
        // A failure to build the document returns 0 without setting an error.
        if (!doc) return 0;
        json::JSON_SetStringA(doc.get(), "instance_id", id);
        body = json::WideToUtf8(json::W_JSON_ToString(doc.get(), 0, 0));
    }
    std::string reply;
    const std::int32_t status = LMS_SendJsonRequest("POST", LMS_GetUnloadURL(), body, reply);
    // 200 and 204 both count as unloaded; the body sent is {"instance_id": id}.
    if (status == 200 || status == 204) {
        detail::LmsState().lastErrorCode = 0;
        return 1;
    }
    detail::SetLmsError(703, "LM Studio unload request failed (" + std::to_string(status) + ")");
    return 0;
}

std::int32_t LMS_EnsureModelInstanceCount(const std::string& modelKey, std::int32_t wanted, std::int32_t waitMs,
                                          std::int32_t pollIntervalMs) {
    const std::string key = TrimSpaces(modelKey);
    if (key.empty()) return 0;
    detail::EnsureLmsInitialized();
    const detail::LmsClientState& s = detail::LmsState();
    // A wanted count below 1 becomes 1, and non-positive wait and poll values take the client's
    // settings.
    if (wanted < 1) wanted = 1;
    if (waitMs <= 0) waitMs = s.loadWaitMs;
    if (pollIntervalMs <= 0) pollIntervalMs = s.pollIntervalMs;
    std::int32_t count = LMS_CountLoadedInstances(key);
    Debug("LMS_EnsureModelInstanceCount: model='" + key + "' desired=" + std::to_string(wanted) +
          " current=" + std::to_string(count));
    // Returns at once when there are already enough instances; extra instances are never unloaded.
    if (count >= wanted) return count;

    const auto start = std::chrono::steady_clock::now();
    // The wait is measured from before the first load, so it is one budget for all the loads
    // together, not for each instance.
    auto waitPassed = [&] { return std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(waitMs); };
    while (count < wanted) {
        const std::int32_t before = count;
        // The name is made for the next instance number, so with one loaded the name is made for
        // 2; a failed load ends the loop with the count so far.
        if (LMS_LoadModelInstance(key, LMS_MakeInstanceName(key, count + 1), 0).empty()) break;
        // Poll until the new instance shows, then load the next one.
        do {
            // Sleeps at least 100 ms between polls, whatever interval is given.
            std::this_thread::sleep_for(std::chrono::milliseconds(pollIntervalMs < 100 ? 100 : pollIntervalMs));
            // Each poll refreshes the slots and then recounts from a fresh managed listing.
            LMS_DetectModels();
            count = LMS_CountLoadedInstances(key);
        } while (count <= before && !waitPassed());
        // After a rise, the budget is checked again so an expired wait stops before the next load
        // starts.
        if (waitPassed()) break;
    }
    // The result may still be below the wanted count when a load failed or the wait ran out.
    return count;
}

}  // namespace mardotel::model_clients
