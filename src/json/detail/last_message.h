// Storing the calling thread's last result text (error_state.h), for the
// operations that produce one. A result stored whole also goes to the
// clipboard when the thread's clipboard echo is on; its UTF-8 form is made
// when W_JSON_GetLastMessageA first asks for it.
#pragma once

#include <string_view>

namespace mardotel::json {

void INT_SetLastMessage(std::u16string_view text);
// For producers that wrote their result straight into ThreadState().lastMessage:
// completes the store as INT_SetLastMessage would.
void INT_LastMessageWritten();
// Replace one form only: the wide text (the UTF-8 form keeps the text before)
// or the UTF-8 text (the wide form stays). Neither echoes.
void INT_SetLastMessageW(std::u16string_view text);
void INT_SetLastMessageA(std::string_view bytes);
bool INT_GetClipboardEchoFlag();

}  // namespace mardotel::json
