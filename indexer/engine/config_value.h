// Number forms of configuration values.
#pragma once

#include <cstdint>

// The value as atoi reads it: leading white space, an optional sign, decimal
// digits; 0 when there are none. Values beyond the 32-bit range saturate.
int32_t ParseConfigInt(const char* value);

// A 64-bit number in decimal, hexadecimal (0x prefix) or octal (leading 0)
// form after optional white space and sign; 0 when there are no digits.
// Values beyond the 64-bit range saturate.
int64_t ParseConfigInt64(const char* value);
