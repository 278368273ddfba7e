/*
 * Maps a fixed set of error numbers to their message texts, each ending in CR LF. Any other number
 * gives an empty optional. It includes kErrorIoDevice, so that number always has a text.
 */
#include "platform/system_messages.h"

namespace mardotel::platform {

std::optional<std::string> SystemErrorMessage(std::int32_t code) {
    switch (code) {
        case 2: return std::string("The system cannot find the file specified.\r\n");
        case 3: return std::string("The system cannot find the path specified.\r\n");
        case 5: return std::string("Access is denied.\r\n");
        case 6: return std::string("The handle is invalid.\r\n");
        case 8: return std::string("Not enough memory resources are available to process this command.\r\n");
        case 14: return std::string("Not enough memory resources are available to complete this operation.\r\n");
        case 53: return std::string("The network path was not found.\r\n");
        case 87: return std::string("The parameter is incorrect.\r\n");
        case 112: return std::string("There is not enough space on the disk.\r\n");
        case 1117: return std::string("The request could not be performed because of an I/O device error.\r\n");
        case 1418: return std::string("Thread does not have a clipboard open.\r\n");
        case 1627: return std::string("Function failed during execution.\r\n");
        case 12004: return std::string("An internal error occurred in the HTTP services.\r\n");
        case 12156: return std::string("The redirection failed because either the scheme changed or all attempts made to redirect failed.\r\n");
        case 12152: return std::string("The server returned an invalid or unrecognized response\r\n");
        // Numbers outside the table, zero and negatives included, give no text rather than a
        // generic message.
        default: return std::nullopt;
    }
}

}  // namespace mardotel::platform
