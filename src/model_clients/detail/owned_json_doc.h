// A JSON document owned for one scope: made from a text (or empty) and
// freed on every way out.
#pragma once

#include <string>
#include <utility>

#include "json/convenience.h"
#include "json/encoding.h"
#include "json/parser.h"

namespace mardotel::model_clients::detail {

// Move-only owner of a handle. A failed parse or creation, or a moved-from object, holds 0, which
// operator bool reports; the destructor still passes that 0 to W_JSON_FreeDocument.
class OwnedJsonDoc {
public:
    explicit OwnedJsonDoc(json::JsonDocHandle doc) : doc_(doc) {}
    static OwnedJsonDoc FromWide(std::u16string text) {
        return OwnedJsonDoc(json::W_JSON_ParseString(std::move(text)));
    }
    static OwnedJsonDoc FromUtf8(const std::string& text) { return OwnedJsonDoc(json::JSON_ParseA(text)); }
    static OwnedJsonDoc NewObject() { return OwnedJsonDoc(json::W_JSON_NewObjectDocument()); }
    ~OwnedJsonDoc() { json::W_JSON_FreeDocument(doc_); }
    OwnedJsonDoc(OwnedJsonDoc&& other) noexcept : doc_(std::exchange(other.doc_, 0)) {}
    OwnedJsonDoc(const OwnedJsonDoc&) = delete;
    OwnedJsonDoc& operator=(const OwnedJsonDoc&) = delete;
    // With move assignment deleted, a held handle can never be overwritten without being freed
    // first.
    OwnedJsonDoc& operator=(OwnedJsonDoc&&) = delete;

    json::JsonDocHandle get() const { return doc_; }
    explicit operator bool() const { return doc_ != 0; }

private:
    json::JsonDocHandle doc_;
};

}  // namespace mardotel::model_clients::detail
