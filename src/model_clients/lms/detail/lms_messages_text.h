// The messages array of a system and a user text as the local model
// server's tool and advanced chats send it: joined from fixed pieces, keys
// "role" then "content", no blanks, texts unchanged and escaped ("/" kept).
#pragma once

#include <string>

#include "json/text_rules.h"

namespace mardotel::model_clients::detail {

inline std::u16string SystemUserMessagesText(const std::u16string& systemText, const std::u16string& userText) {
    const std::u16string user =
        u"{\"role\":\"user\",\"content\":\"" + json::W_JSON_EscapeString(userText, 0) + u"\"}";
    if (systemText.find_first_not_of(u' ') == std::u16string::npos) return u"[" + user + u"]";
    return u"[{\"role\":\"system\",\"content\":\"" + json::W_JSON_EscapeString(systemText, 0) + u"\"}," + user +
           u"]";
}

}  // namespace mardotel::model_clients::detail
