// Form bodies as the game sends them: name=value&... with a trailing "&", values with
// literal spaces, and only field-breaking bytes %-escaped.
#include "server/forms.h"

#include <limits>

namespace scores {
namespace {

// Gives a hex digit's value 0..15 in either case and -1 for any other byte, which Decode takes as
// a bad escape. The range tests avoid isxdigit, so neither the locale nor a negative char matters.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> Decode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // Both digits must lie inside the text: "%41" at its very end passes (i + 2 is 2, size
            // 3), while "%4" is refused before text[i + 2] is read.
            if (i + 2 >= text.size()) return std::nullopt;
            int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out += char(hi * 16 + lo);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::optional<Form> ParseForm(const std::string& body) {
    // The split comes before any decoding, so an escaped "&" or "=" (%26, %3D) stays part of its
    // field instead of starting another.
    constexpr size_t kMaxFields = 16;
    Form form;
    size_t start = 0;
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        const std::string piece = body.substr(start, end - start);
        // When no "&" is left, end is body.size() and start becomes one more, which ends the loop.
        // An empty body thus gives an empty form, not a failure.
        start = end + 1;
        if (piece.empty()) continue;
        const size_t eq = piece.find('=');
        if (eq == std::string::npos || eq == 0) return std::nullopt;
        auto name = Decode(piece.substr(0, eq));
        auto value = Decode(piece.substr(eq + 1));
        if (!name || !value || name->empty()) return std::nullopt;
        if (!form.emplace(*name, *value).second) return std::nullopt;   // a repeated field overrides nothing
        if (form.size() > kMaxFields) return std::nullopt;
    }
    return form;
}

std::optional<int32_t> ParseCount(const std::string& text, size_t max_digits) {
    size_t a = text.find_first_not_of(' ');
    if (a == std::string::npos) return std::nullopt;
    size_t b = text.find_last_not_of(' ');
    const std::string digits = text.substr(a, b - a + 1);
    if (digits.empty() || digits.size() > max_digits) return std::nullopt;
    int64_t v = 0;
    // Signs, inner spaces and tabs fail here. The limit is tested after every digit, so the 64-bit
    // v cannot overflow even with a large max_digits; "2147483648" is refused at its last digit.
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
        if (v > std::numeric_limits<int32_t>::max()) return std::nullopt;
    }
    return int32_t(v);
}

bool PrintableText(const std::string& text, size_t max_len) {
    if (text.size() > max_len) return false;
    for (unsigned char c : text) {
        if (c < 32 || c > 126) return false;
    }
    return true;
}

bool ValidName(const std::string& name) {
    return !name.empty() && PrintableText(name, 32) && name.find_first_not_of(' ') != std::string::npos;
}

}  // namespace scores
