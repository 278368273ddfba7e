// The text of a fixed-width record field. A field of width W holds at most
// W-1 bytes; a longer value is cut when it is assigned, never inside a UTF-8
// sequence, so a record can never hold more than its file format allows.
// Reads as a const std::string& or a std::string_view. A plain value type with
// no shared state.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/utf.h"

namespace mardotel::workspace {

template <std::size_t W>
class FixedText {
    static_assert(W >= 2, "a field holds at least one character");

public:
    static constexpr std::size_t kWidth = W;
    static constexpr std::size_t kCapacity = W - 1;

    FixedText() = default;
    FixedText(std::string_view value) { Assign(value); }
    FixedText(const char* value) { Assign(value); }
    FixedText(const std::string& value) { Assign(value); }
    template <std::size_t V>
    explicit FixedText(const FixedText<V>& other) {
        Assign(other.str());
    }

    FixedText& operator=(std::string_view value) {
        Assign(value);
        return *this;
    }
    FixedText& operator=(const char* value) { return *this = std::string_view(value); }
    FixedText& operator=(const std::string& value) { return *this = std::string_view(value); }
    template <std::size_t V>
    FixedText& operator=(const FixedText<V>& other) {
        return *this = std::string_view(other.str());
    }

    const std::string& str() const { return text_; }
    const char* c_str() const { return text_.c_str(); }
    operator const std::string&() const { return text_; }
    operator std::string_view() const { return text_; }
    bool empty() const { return text_.empty(); }
    std::size_t size() const { return text_.size(); }
    void clear() { text_.clear(); }

    friend bool operator==(const FixedText& a, std::string_view b) { return a.text_ == b; }
    // A template, so that a plain text on the right never converts to a field:
    // comparing with a text has exactly one way to go.
    template <std::size_t V>
    friend bool operator==(const FixedText& a, const FixedText<V>& b) {
        return a.text_ == b.str();
    }

    friend std::string operator+(std::string_view a, const FixedText& b) {
        std::string out(a);
        return out += b.text_;
    }
    friend std::string operator+(const FixedText& a, std::string_view b) {
        std::string out(a.text_);
        return out += b;
    }

private:
    void Assign(std::string_view value) {
        if (value.size() <= kCapacity) {
            text_.assign(value);
            return;
        }
        text_.assign(value.substr(0, base::Utf8CutLength(value, kCapacity)));
    }

    std::string text_;
};

}  // namespace mardotel::workspace
