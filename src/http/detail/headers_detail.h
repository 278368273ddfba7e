// Header-list steps used by the request, upload and download code.
#pragma once

#include <string>
#include <vector>

#include "http/headers.h"

namespace mardotel::http {

// Caller's records first (unchecked), then each default whose name (trimmed,
// upper-cased) is not present yet. Two empty lists give one empty record.
void INT_MergeHeaders(const HtpHeaderList& defaults, const HtpHeaderList* callers, HtpHeaderList& merged);

// Parses "k=v*k2=v2" into headers and/or form fields (either may be null).
bool INT_ParseKeyValuePairs(const std::string& text, HtpHeaderList* headers, HtpFormFieldList* fields);

void INT_CopyHeaders(const HtpHeaderList* source, HtpHeaderList& copy);

std::string INT_LookupByName(const std::vector<std::string>& names, const std::vector<std::string>& values,
                             const std::string& name);

}  // namespace mardotel::http
