// Per-thread error state of the JSON library.
//
// Every JSON operation reports failure by its result and leaves the reason in
// the calling thread's state: a code, a timestamped error line and a log of
// such lines (cut to its last 8192 characters when it passes 16384). The same
// state holds the last result text of the operations that produce one, the
// clipboard-echo flag and the path cache of the lookup code. All of it is
// thread_local: a thread only ever sees its own state, so nothing here locks.
// Contexts and messages are UTF-8 (the system code page of this build).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mardotel::json {

enum JsonErrorCode : std::int32_t {
    kJsonOk = 0,
    kJsonBadArgument = 1,
    kJsonNotFound = 2,
    kJsonIndexOutOfRange = 4,
    kJsonWrongType = 5,
    kJsonAllocation = 6,
    kJsonInternal = 7,
    kJsonSyntax = 8,
    kJsonArrayTooLong = 11,
    kJsonMergeCopyFailed = 13,
    kJsonInvalidNode = 14,
    kJsonEmptyPath = 16,
    kJsonContainer = 17,
};

struct JsonThreadState {
    std::int32_t errorCode = 0;
    std::u16string errorLine;
    std::string errorLog;
    std::u16string lastMessage;
    std::string lastMessageUtf8;       // read through W_JSON_GetLastMessageA
    bool lastMessageUtf8Pending = false;  // lastMessageUtf8 is still to be made from lastMessage
    bool clipboardEcho = false;
    std::u16string cachedPath = u"|";
    std::vector<std::int32_t> cachedSegmentKinds;
    std::vector<std::u16string> cachedSegmentTexts;
    std::vector<std::int32_t> cachedSegmentIndexes;
    std::int32_t cachedSegmentCount = 0;
};

// The calling thread's state (for the library's own steps and for tests).
JsonThreadState& ThreadState();
// Puts the calling thread's state back to its empty form (store reset).
void ResetThreadState();

void JSON_SetError(std::string_view context, std::string_view message, std::int32_t code);
std::int32_t W_JSON_GetLastErrorCode();
std::u16string W_JSON_GetLastError();
std::u16string W_JSON_GetLastMessageW();
std::string W_JSON_GetLastMessageA();

void W_JSON_SetClipboardEcho(std::uint8_t on);

// Debug-log hook: receives failure and trace lines and records nothing.
void WriteDebugLog(int level, std::string_view text);

// Number forms used inside messages: "plain" is the decimal number; a
// signed field puts one blank before a value that is not negative.
std::string PlainNumber(std::int64_t value);
std::string SignedField(std::int64_t value);

}  // namespace mardotel::json
