// number_text: the number grammar of the command line and the page's address
// (?from=, ?frame=), so both take the same numbers and refuse the same text.
#pragma once
#include <cstdint>
#include <string>

// The number in text: decimal digits, and where fractionDigits > 0 optionally
// a point with digits on both sides; fractionDigits digits kept after the
// point, further ones dropped ("61.2345" with 3 is 61234). False for anything
// else or for a number over limit; no overflow on long inputs.
bool ParseDecimal(const std::string& text, int32_t fractionDigits, int64_t limit, int64_t* value);

// "SECONDS" to whole milliseconds, before the demo's end (DemoMillis).
bool ParseSeconds(const std::string& text, int32_t* millis);

// "N": a frame number from 0 to the last frame of a whole run (LastFrame).
bool ParseFrameNumber(const std::string& text, int64_t* frame);
