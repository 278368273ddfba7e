// Request headers as ordered lists of fixed-width records, the standard JSON
// headers, and the text-field record of multipart forms. Lists belong to the
// caller. A record with an empty name is never sent; names hold 255 UTF-16
// units and values 1023, longer texts are cut.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mardotel::http {

struct HtpHeaderRecord {
    std::u16string name;
    std::u16string value;

    HtpHeaderRecord() = default;
    HtpHeaderRecord(std::u16string n, std::u16string v);
};
using HtpHeaderList = std::vector<HtpHeaderRecord>;

inline constexpr std::size_t kHeaderNameUnits = 255;
inline constexpr std::size_t kHeaderValueUnits = 1023;

// One text field of a multipart form: name holds 256 bytes, value 1024.
struct HtpFormField {
    std::string name;
    std::string value;

    HtpFormField() = default;
    HtpFormField(std::string n, std::string v);
};
using HtpFormFieldList = std::vector<HtpFormField>;

inline constexpr std::size_t kFormNameBytes = 256;
inline constexpr std::size_t kFormValueBytes = 1024;

// Replaces the list with Content-Type (the given one trimmed, or
// "application/json") and, when the trimmed token is not empty,
// "Authorization: Bearer <token>".
void HTP_BuildJsonHeaders(HtpHeaderList& headers, const std::string& bearerToken, const std::string& contentType);

// Adds a header to a session of the process-wide session registry (which
// nothing fills, so in practice this adds nothing).
void HTP_AddSessionHeader(std::int32_t session, const std::string& name, const std::string& value);

}  // namespace mardotel::http
