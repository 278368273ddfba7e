/*
 * Recovers an answer from reasoning text: line breaks are normalised, then up to kMaxLines trimmed
 * lines are walked, lines that IsNoteLine treats as working notes are skipped, and a single
 * candidate is updated from quotations and long lines. Whatever candidate stands at the end is
 * returned, trimmed and widened. It is pure, with no shared state.
 */
#include "model_clients/lms/lms_reasoning_salvage.h"

#include <string_view>

#include "model_clients/detail/endpoint_text.h"
#include "model_clients/detail/json_paths.h"

namespace mardotel::model_clients {

namespace {

// The cap counts blank lines as well as text lines.
constexpr int kMaxLines = 400;
// A line of at least this many bytes replaces the candidate outright.
constexpr std::size_t kWholeLineBytes = 40;

constexpr std::string_view kSkippedStarts[] = {"THINKING ", "DRAFT ", "WAIT,", "WAIT ",
                                               "LOOKS ",    "THIS LOOKS", "FINAL CHARACTER"};
constexpr std::string_view kSkippedParts[] = {"ANALYZE THE REQUEST", "FINAL CHECK",   "OUTPUT GENERATION",
                                              "FINAL DECISION TEXT", "FINAL RESPONSE", "FINAL ANSWER",
                                              "REVISED TEXT",        "GOAL:"};

// Working notes of the model rather than its answer.
bool IsNoteLine(const std::string& line) {
    // A line ending in a colon is a heading; the rest is matched against an upper-case copy, so
    // "Wait, no" matches "WAIT,".
    if (line.ends_with(':')) return true;
    const std::string upper = detail::UpperAscii(line);
    for (std::string_view start : kSkippedStarts)
        if (upper.starts_with(start)) return true;
    for (std::string_view part : kSkippedParts)
        if (upper.find(part) != std::string::npos) return true;
    return false;
}

// CR and CRLF both become a single LF, so "a\r\nb\rc" turns into "a\nb\nc".
std::string NormaliseLineBreaks(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

std::u16string LMS_SalvageAnswerFromReasoning(const std::u16string& reasoning) {
    const std::string text = NormaliseLineBreaks(detail::TrimSpaces(detail::Narrow(reasoning)));
    if (text.empty()) return {};
    std::string candidate;
    std::size_t next = 0;
    for (int number = 1; number <= kMaxLines; ++number) {
        std::string line;
        // Once the text runs out the line stays empty, so the remaining iterations only take the
        // blank-line branch.
        if (next <= text.size()) {
            const std::size_t end = text.find('\n', next);
            line = detail::TrimSpaces(std::string_view(text).substr(next, end == std::string::npos ? end : end - next));
            next = end == std::string::npos ? text.size() + 1 : end + 1;
        }
        if (line.empty()) {
            // A blank first line never ends the scan, but a blank line after a candidate does,
            // which keeps the answer's paragraph.
            if (number != 1 && !candidate.empty()) break;
            continue;
        }
        if (IsNoteLine(line)) continue;
        const std::size_t open = line.find('"');
        const std::size_t close = open == std::string::npos ? open : line.find('"', open + 1);
        // close >= 2 means at least one character lies between the quotes; "\"Hi\" she said" gives
        // "Hi" even over a longer candidate.
        if (open == 0 && close != std::string::npos && close >= 2) {
            // A quotation opening the line: its content is the answer when not blank.
            const std::string quoted = detail::TrimSpaces(std::string_view(line).substr(1, close - 1));
            if (!quoted.empty()) {
                candidate = quoted;
                continue;
            }
        }
        // A quotation elsewhere in the line replaces the candidate only when it is longer.
        if (close != std::string::npos && close > open + 1) {
            const std::string quoted = detail::TrimSpaces(std::string_view(line).substr(open + 1, close - open - 1));
            if (quoted.size() > candidate.size()) candidate = quoted;
        }
        // Checked after the quotation, so a long line wins over a fragment taken from it.
        if (line.size() >= kWholeLineBytes) candidate = line;
    }
    return detail::Wide(detail::TrimSpaces(candidate));
}

}  // namespace mardotel::model_clients
