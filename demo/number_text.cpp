/*
 * Reads unsigned decimal text as a fixed-point integer with a given count of fraction digits, then
 * bounds it; the two wrappers set the scale and the limit from the timeline.
 */
#include "demo/number_text.h"

#include "demo/timeline.h"

namespace {
constexpr int32_t kMillisDigits = 3;  // seconds are kept to whole milliseconds
}

bool ParseDecimal(const std::string& text, int32_t fractionDigits, int64_t limit, int64_t* value) {
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  size_t at = 0;
  int64_t number = 0;
  for (; at < text.size() && isDigit(text[at]); ++at) {
    number = number * 10 + (text[at] - '0');
    if (number > limit) return false;  // and no overflow on long inputs
  }
  if (at == 0) return false;
  int32_t kept = 0;
  if (fractionDigits > 0 && at < text.size() && text[at] == '.') {
    const size_t fractionStart = ++at;
    for (; at < text.size() && isDigit(text[at]); ++at) {
      if (kept < fractionDigits) {
        number = number * 10 + (text[at] - '0');
        ++kept;
      }
    }
    if (at == fractionStart) return false;
  }
  if (at != text.size()) return false;
  // Pads missing fraction digits: "61.2" with 3 is 612 here, then 61200; "61" becomes 61000.
  for (; kept < fractionDigits; ++kept) number *= 10;
  if (number > limit) return false;
  *value = number;
  return true;
}

bool ParseSeconds(const std::string& text, int32_t* millis) {
  int64_t value = 0;
  // The limit is one under DemoMillis, so a start point always lies before the demo's end.
  if (!ParseDecimal(text, kMillisDigits, DemoMillis() - 1, &value)) return false;
  *millis = static_cast<int32_t>(value);
  return true;
}

bool ParseFrameNumber(const std::string& text, int64_t* frame) {
  return ParseDecimal(text, 0, LastFrame(), frame);
}
