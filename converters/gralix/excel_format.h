// The text of one Excel number under a built-in number format (the format
// index of its cell's XF record), and the date, time and fraction helpers
// behind it. Numbers are written with '.' as decimal point and no digit
// grouping, whatever the process locale.
#pragma once

#include <cstdint>
#include <string>

namespace vesk::gralix {

// The built-in rendering of value for formatIndex:
//   1 3 37 38 41 fixed 0 | 2 4 39 40 43 fixed 2 | 5 6 "$" fixed 0 | 7 8 42
//   "$" fixed 2 | 9 percent fixed 0 | 10 percent fixed 2 | 11 scientific 2 |
//   12 13 fractions (denominators to 9 / 99) | 14-17 dates | 18-21 45-47
//   times | 44 "(" fixed 2 (negative "($" fixed 2 ")") | anything else
//   general (15 significant digits).
// Dates and times of values that are no finite day of the calendar (NaN,
// infinities, negative or beyond year 9999) are written in the general form.
// Serial days count in the 1900 date system; date1904 moves them by the
// 1,462 days between the two systems' starts.
std::wstring FormatExcelNumber(double value, uint32_t formatIndex, bool date1904 = false);
// The same text appended to out.
void AppendExcelNumber(std::wstring& out, double value, uint32_t formatIndex, bool date1904);

// Serial day number (1900 system, 1900 counted as a leap year) to a
// two-digit year, month and day: 1 is 1-1-00, 60 is 2-29-00, 61 is 3-1-00.
void NumToDate(long serial, int* year, int* month, int* day);

// The time of day of a serial value, rounded to half of the smallest unit
// asked for (tenths, else seconds, else minutes). Any output may be null.
void FracToTime(double value, int* hours, int* minutes, int* seconds, int* tenths);

// value as an integer part and a fraction with a denominator of up to 9
// (digits 1) or 99 (digits 2), appended to out: 1.5 gives "11/2", 0.25
// "1/4", 3 "3", 0 "".
void double_to_fraction(double value, int digits, std::wstring& out);

}  // namespace vesk::gralix
