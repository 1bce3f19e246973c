/*
 * Turns the text of a setting into a 32-bit or 64-bit number. Both parsers skip white space and
 * sign, pick the saturation limit by the sign, since the negative range reaches one further, and
 * leave the digits to ParseMagnitude, which stops at the first character that is no digit of the
 * base.
 */
#include "indexer/engine/config_value.h"

#include <cctype>

#include "indexer/platform/shared_text.h"

namespace {

const char* SkipSpaceAndSign(const char* p, bool* negative) {
  while (*p != '\0' && isspace(static_cast<unsigned char>(*p))) ++p;
  *negative = false;
  if (*p == '+' || *p == '-') {
    *negative = *p == '-';
    ++p;
  }
  return p;
}

int DigitValue(char c, int base) {
  const int d = HexDigitValue(c);
  return d >= 0 && d < base ? d : -1;
}

// Magnitude of the digits at p in base, saturated at limit.
uint64_t ParseMagnitude(const char* p, int base, uint64_t limit) {
  uint64_t n = 0;
  for (int d; (d = DigitValue(*p, base)) >= 0; ++p) {
    // Tested before multiplying, so n cannot wrap. With limit 2147483647, the last digit of
    // 2147483648 finds n = 214748364 above (limit - 8) / 10 = 214748363, and the limit is
    // returned.
    if (n > (limit - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return limit;
    n = n * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  return n;
}

}  // namespace

int32_t ParseConfigInt(const char* value) {
  if (value == nullptr) return 0;
  bool negative;
  const char* p = SkipSpaceAndSign(value, &negative);
  uint64_t limit = negative ? 2147483648ull : 2147483647ull;
  uint64_t n = ParseMagnitude(p, 10, limit);
  return negative ? static_cast<int32_t>(-static_cast<int64_t>(n)) : static_cast<int32_t>(n);
}

int64_t ParseConfigInt64(const char* value) {
  if (value == nullptr) return 0;
  bool negative;
  const char* p = SkipSpaceAndSign(value, &negative);
  int base = 10;
  // The prefix counts only with a hex digit behind it: 0x1F gives 31, while 0xg is read as octal
  // 0.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2], 16) >= 0) {
    base = 16;
    p += 2;
  } else if (p[0] == '0') {
    base = 8;
  }
  uint64_t limit = negative ? 9223372036854775808ull : 9223372036854775807ull;
  uint64_t n = ParseMagnitude(p, base, limit);
  // The magnitude 9223372036854775808 does not fit int64_t, so it cannot be converted and negated
  // like the others.
  if (negative) return n == limit ? INT64_MIN : -static_cast<int64_t>(n);
  return static_cast<int64_t>(n);
}
