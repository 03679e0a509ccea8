// page_text: how the web page quotes a value from its address in a message.
#pragma once
#include <string>

// The value between single quotes, safe on one line of a page or a console:
// printable ASCII and whole UTF-8 characters as they are; a quote or a
// backslash after a backslash; other bytes (control characters, broken
// UTF-8) as \xNN. A value longer than kQuotedBytes is cut after the last
// whole character within them, marked with "..." and its length in bytes.
constexpr size_t kQuotedBytes = 80;
std::string QuotedValue(const std::string& value);
