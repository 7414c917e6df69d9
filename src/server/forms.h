// Reading and checking the form fields of the score server's requests.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace scores {

using Form = std::map<std::string, std::string>;

// name=value pairs split on "&" (empty pieces skipped), %XX and "+" decoded. Nothing for a
// piece without "=", a bad %-escape, an empty or repeated name, or more than 16 fields.
std::optional<Form> ParseForm(const std::string& body);

// Whole decimal number of 1..max_digits digits, optionally surrounded by spaces, no larger
// than INT32_MAX.
std::optional<int32_t> ParseCount(const std::string& text, size_t max_digits = 10);

// Printable ASCII (32..126) only, at most `max_len` bytes.
bool PrintableText(const std::string& text, size_t max_len);

// A player's name: 1..32 printable ASCII characters, not only spaces.
bool ValidName(const std::string& name);

}  // namespace scores
