// The frame shared by the request kinds that post a JSON body built from the
// client's settings (Responses, embeddings, images): how a body is built in a
// document of its own, and how one call prepares, sends and keeps its reply.
// Failures are recorded in the calling thread's error state (results.h)
// under the context the caller names.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "json/store.h"

namespace mardotel::model_clients::detail {

// Makes a document from "{}", lets `fill` add the members and returns the
// compact serialisation as UTF-8; the document is freed before returning.
// `fill` returns false when a member could not be added (or it refused the
// request, having recorded why). The thread's error is cleared first, the
// log kept; every failure gives an empty text.
std::string BuildJsonBody(const char* context, const std::function<bool(json::JsonDocHandle)>& fill);

bool AddString(json::JsonDocHandle doc, const char* path, const std::string& utf8);
bool AddNumber(json::JsonDocHandle doc, const char* path, double value);
// A setting's decimal text as a number; nothing when the text is empty.
bool AddNumberText(json::JsonDocHandle doc, const char* path, const std::string& text);
// "stop": the first four comma fields of `list`, trimmed, empty ones left
// out (so a list of empty fields gives an empty array).
bool AddStopArray(json::JsonDocHandle doc, const std::string& list);

// One JSON request kind as a call sends it.
struct JsonCallKind {
    const char* context;             // the call's name in error lines
    const char* family;              // "Responses", "Embeddings", "Images"
    bool checksChatSwitch = false;   // refused while the chat service is off
    bool imageStyle = false;         // byte-order mark dropped, Accept header, reply preview on failure
};

// The common steps of a JSON call: reply, error and raw reply emptied and
// defaults filled; the chat switch (when the kind checks it) and the API key
// checked; `build` run (an error it records ends the call); the body posted
// once to `url()`; a 2xx reply decoded into `reply` and kept as the raw
// response. A 2xx reply without body succeeds empty.
void RunJsonCall(const JsonCallKind& kind, std::int32_t requestFlag, std::u16string& reply,
                 const std::function<std::string()>& build, const std::function<std::string()>& url);

}  // namespace mardotel::model_clients::detail
