// The one time-stamp form of every log and error line: "MM-DD-YYYY hh:mm:ss",
// each field zero-padded to its width. The caller supplies the fields (the
// local time comes from the platform layer). Pure function; never fails.
#pragma once

#include <string>

namespace mardotel::base {

std::string FormatStamp(int month, int day, int year, int hour, int minute, int second);

}  // namespace mardotel::base
