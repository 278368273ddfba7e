// Model management of the local model server: the two model listings (the
// managed listing of the native v1 API, the runtime listing of the older v0
// API), detection of the first two loaded chat models into the client's two
// slots, counting and naming loaded instances, loading and unloading
// instances, raising a model to a number of instances, and resolving a model
// request into a primary and a fallback instance.
//
// Results and the client's error code and text report failures (702 query,
// 703 load or unload refused, 704 bad request or listing, 705 no model, 706
// listing without data); nothing raises. Detection runs on one thread at a
// time; slot texts are touched only under the slot lock; no lock is held
// while the server is asked. Uses the process-wide JSON store (no lock), so
// one thread at a time may call these; every document is freed before the
// call returns.
#pragma once

#include <cstdint>
#include <string>

#include "json/store.h"

namespace mardotel::model_clients {

// The status (2xx, or 0); `reply` is the raw body. POST, PUT and PATCH carry
// a JSON Content-Type; no bearer key is sent.
std::int32_t LMS_SendJsonRequest(const std::string& method, const std::string& url, const std::string& body,
                                 std::string& reply);
// The listing as UTF-8, or "" with code 702.
std::string LMS_QueryManagedModels();
std::string LMS_QueryRuntimeModels();
// The first non-blank string at the paths (joined by "|"), trimmed.
std::string LMS_GetFirstStringByPaths(json::JsonDocHandle document, const std::string& paths);

// Refreshes the two slots from the managed listing, else the runtime
// listing, else keeps the slots known before.
void LMS_DetectModels();
std::string LMS_GetSlotModel(std::int32_t slot);     // "" for a slot other than 1 or 2
std::string LMS_GetSlotInstance(std::int32_t slot);  // the model key when no instance is known

std::int32_t LMS_CountLoadedInstances(const std::string& modelKey);
// n counts from 1; "" when there are fewer.
std::string LMS_GetNthInstanceId(const std::string& modelKey, std::int32_t n);
std::int32_t LMS_IsModelLoaded(const std::string& request);

// The new instance's identifier, or "" (the wanted name is not sent; it is
// the answer when the server names none).
std::string LMS_LoadModelInstance(const std::string& modelKey, const std::string& wantedInstanceName,
                                  std::int32_t contextLength);
std::int32_t LMS_UnloadModelInstance(const std::string& instanceId);
// Loads instances until the model has `wanted` of them or the wait has
// passed (0 or less: the client's settings); never unloads. The count at the
// end.
std::int32_t LMS_EnsureModelInstanceCount(const std::string& modelKey, std::int32_t wanted, std::int32_t waitMs,
                                          std::int32_t pollIntervalMs);

}  // namespace mardotel::model_clients
