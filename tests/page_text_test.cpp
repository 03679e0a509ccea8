// How the web page quotes a bad value from its address.
#include <gtest/gtest.h>

#include <string>

#include "demo/page_text.h"

namespace {

struct QuoteCase {
  std::string value;
  std::string quoted;
};

TEST(QuotedValue, KeepsPrintableTextAndEscapesTheRest) {
  const QuoteCase cases[] = {
      {"61.", "'61.'"},
      {"", "''"},
      {"it's", "'it\\'s'"},
      {"a\\b", "'a\\\\b'"},
      {"<b>&", "'<b>&'"},
      {"line\nbreak\t", "'line\\x0Abreak\\x09'"},
      {"\x7F", "'\\x7F'"},
      {"caf\xC3\xA9", "'caf\xC3\xA9'"},
      {"\xE2\x82", "'\\xE2\\x82'"},         // a character cut short
      {"\x80", "'\\x80'"},                  // a stray continuation byte
      {"\xC0\xAF", "'\\xC0\\xAF'"},         // overlong
      {"\xED\xA0\x80", "'\\xED\\xA0\\x80'"},  // a surrogate
  };
  for (const QuoteCase& c : cases) EXPECT_EQ(QuotedValue(c.value), c.quoted) << c.value;
}

TEST(QuotedValue, CutsALongValueAtAWholeCharacterAndSaysHowLongItWas) {
  EXPECT_EQ(QuotedValue(std::string(kQuotedBytes, '7')), "'" + std::string(kQuotedBytes, '7') + "'");
  EXPECT_EQ(QuotedValue(std::string(500, '7')), "'" + std::string(kQuotedBytes, '7') + "'... (500 bytes)");
  // A two-byte character straddling the cut is left out whole.
  const std::string straddling = std::string(kQuotedBytes - 1, 'x') + "\xC3\xA9" + "tail";
  EXPECT_EQ(QuotedValue(straddling), "'" + std::string(kQuotedBytes - 1, 'x') + "'... (" +
                                         std::to_string(straddling.size()) + " bytes)");
}

} // namespace
