/*
 * Turns one double into the text a spreadsheet cell shows under a numeric format index.
 * AppendExcelNumber is the hub: it sets non-finite values apart, then its switch hands the value
 * to the fixed, scientific, fraction, date, time or general writer, and these build up wide text.
 * Date and Time get their fields from NumToDate and FracToTime and only lay them out. Nothing is
 * kept between calls, so the order of calls does not matter.
 */
#include "converters/gralix/excel_format.h"

#include <charconv>
#include <cmath>

namespace vesk::gralix {

namespace {

// The first serial day past 31 December 9999 in the 1900 system.
constexpr double kLastSerialDay = 2958466.0;
// Days from 1 January 1900 to 1 January 1904 in the 1900 system.
constexpr double kDate1904Offset = 1462.0;

// Indexed directly by month 1 to 12; the empty slot 0 saves a subtraction. June and July are
// written in full, so the names do not share one width.
const wchar_t* const kMonthNames[13] = {L"",    L"Jan", L"Feb", L"Mar",  L"Apr",  L"May", L"June",
                                        L"July", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};

// The forms printf writes for "%.Nf", "%.2e" and "%.15g" (the same digits and
// rounding, "C" locale), through the much faster exact conversion of
// <charconv>, widened; the buffer holds any double in these forms (a fixed
// 1e308 has 309 digits).
void AppendDouble(std::wstring& out, double value, std::chars_format form, int precision) {
  char text[400];
  std::to_chars_result done = std::to_chars(text, text + sizeof text, value, form, precision);
  if (done.ec != std::errc()) return;
  for (const char* p = text; p < done.ptr; ++p) out.push_back(static_cast<wchar_t>(*p));
}

void Fixed(std::wstring& out, double value, int decimals) {
  AppendDouble(out, value, std::chars_format::fixed, decimals);
}

// twoDigits pads only 0 to 9, so 5 becomes "05" and 12 stays as it is. The 32 characters hold any
// long long, which is why the result code needs no test.
void AppendInt(std::wstring& out, long long value, bool twoDigits = false) {
  if (twoDigits && value >= 0 && value < 10) out += L'0';
  char text[32];
  std::to_chars_result done = std::to_chars(text, text + sizeof text, value);
  for (const char* p = text; p < done.ptr; ++p) out.push_back(static_cast<wchar_t>(*p));
}

void AppendGeneral(std::wstring& out, double value) {
  if (std::isnan(value)) {
    // A NaN compares false with everything, so its sign has to come from signbit.
    out += std::signbit(value) ? L"-nan" : L"nan";
  } else if (std::isinf(value)) {
    out += value < 0 ? L"-inf" : L"inf";
  } else {
    AppendDouble(out, value, std::chars_format::general, 15);
  }
}

std::wstring General(double value) {
  std::wstring out;
  AppendGeneral(out, value);
  return out;
}

// Date and Time are called only for values that pass here, which keeps the cast to long in Date
// within range. The upper bound is exclusive: 2958465.9 passes, 2958466 does not.
bool IsCalendarDay(double value) { return std::isfinite(value) && value >= 0 && value < kLastSerialDay; }

// Dates: 14 m-d-yy, 15 d-mmm-yy, 16 d-mmm, 17 mmm-yy.
std::wstring Date(double value, uint32_t format) {
  int year = 0, month = 0, day = 0;
  // The cast drops the time of day: 61.75 counts as day 61 and reads "3-1-00" under format 14.
  NumToDate(static_cast<long>(value), &year, &month, &day);
  std::wstring out;
  switch (format) {
    case 14:
      AppendInt(out, month);
      out += L'-';
      AppendInt(out, day);
      out += L'-';
      AppendInt(out, year, true);
      break;
    case 15:
    case 16:
      AppendInt(out, day);
      out += L'-';
      out += kMonthNames[month];
      if (format == 15) {
        out += L'-';
        AppendInt(out, year, true);
      }
      break;
    default:
      out += kMonthNames[month];
      out += L'-';
      AppendInt(out, year, true);
      break;
  }
  return out;
}

std::wstring Time(double value, uint32_t format) {
  const bool wantTenths = format == 47;
  const bool wantSeconds = format == 19 || format == 21 || format == 45 || format == 46 || wantTenths;
  int hours = 0, minutes = 0, seconds = 0, tenths = 0;
  // The null pointers also choose the rounding unit. Formats 18 and 20 pass none for seconds and
  // so round to the minute.
  FracToTime(value, &hours, &minutes, wantSeconds ? &seconds : nullptr,
             wantTenths ? &tenths : nullptr);
  std::wstring out;
  if (format == 18 || format == 19) {
    // Hours 0 and 12 both show as 12, and 13 shows as 1.
    int shown = hours % 12 == 0 ? 12 : hours % 12;
    AppendInt(out, shown);
    out += L':';
    AppendInt(out, minutes, true);
    if (format == 19) {
      out += L':';
      AppendInt(out, seconds, true);
    }
    out += hours < 12 ? L" AM" : L" PM";
    return out;
  }
  // Tested after rounding, so 0.999999, less than half a second before midnight, also gives the
  // single space.
  if (format == 21 && hours == 0 && minutes == 0 && seconds == 0) return L" ";
  // Format 46 takes this branch only with a non-zero hour: 0.25 gives "6:00:00", while 0.01 falls
  // through and gives "14:24".
  if (format == 20 || format == 21 || (format == 46 && hours != 0)) {
    AppendInt(out, hours);
    out += L':';
    AppendInt(out, minutes, true);
    if (format != 20) {
      out += L':';
      AppendInt(out, seconds, true);
    }
    return out;
  }
  // 45, 46 without hours, 47: minutes and seconds (and tenths).
  AppendInt(out, minutes, true);
  out += L':';
  AppendInt(out, seconds, true);
  if (wantTenths) {
    out += L'.';
    AppendInt(out, tenths);
  }
  return out;
}

}  // namespace

// Works within one cycle of 36,525 days, which is 100 years with every fourth one a leap year,
// starting at year 0. Serial 36526 leaves remainder 1 and gives 1-1-00. The serial must not be
// negative.
void NumToDate(long serial, int* year, int* month, int* day) {
  long d = serial % 36525;
  int y = 0;
  // Days count from 1, so the test is "greater than": 366 is still 31 December of year 0, and 367
  // becomes day 1 of year 1.
  while (d > (y % 4 == 0 ? 366 : 365)) {
    d -= y % 4 == 0 ? 366 : 365;
    ++y;
  }
  static const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int m = 0;
  while (m < 11) {
    int length = m == 1 && y % 4 == 0 ? 29 : kMonthDays[m];
    if (d <= length) break;
    d -= length;
    ++m;
  }
  *year = y % 100;
  *month = m + 1;
  *day = d == 0 ? 1 : static_cast<int>(d);
}

void FracToTime(double value, int* hours, int* minutes, int* seconds, int* tenths) {
  // Half a unit is added once, before the value is split, so rounding carries through all fields.
  // 23:59:59.7 asked for in seconds becomes 24:00:00.2 and then 0:00:00, with no field reaching
  // 60.
  value += tenths != nullptr ? 0.05 / 86400 : seconds != nullptr ? 0.5 / 86400 : 30.0 / 86400;
  double inHours = value * 24;
  double h = std::trunc(inHours);
  double inMinutes = (inHours - h) * 60;
  double m = std::trunc(inMinutes);
  double inSeconds = (inMinutes - m) * 60;
  double s = std::trunc(inSeconds);
  // Whole days drop out here: 2.75 is 66 hours, and 66 modulo 24 is 18.
  if (hours != nullptr) *hours = static_cast<int>(std::fmod(h, 24.0));
  if (minutes != nullptr) *minutes = static_cast<int>(m);
  if (seconds != nullptr) *seconds = static_cast<int>(s);
  if (tenths != nullptr) *tenths = static_cast<int>(std::trunc((inSeconds - s) * 10));
}

void double_to_fraction(double value, int digits, std::wstring& out) {
  const int m = digits == 1 ? 9 : 99;
  if (value < 0) {
    out += L'-';
    value = -value;
  }
  double fraction = value;
  if (value >= 1) {
    double whole = std::trunc(value);
    Fixed(out, whole, 0);
    fraction = value - whole;
  }
  double best = 1;
  int numerator = 1, denominator = 1;
  for (int g = m; g >= 1; --g) {
    for (int n = m; n >= 0; --n) {
      double distance = std::fabs(static_cast<double>(n) / g - fraction);
      // Ties replace the earlier find, and denominators run downwards, so the smallest denominator
      // wins. For 0.5 with one digit, 4/8, 3/6, 2/4 and 1/2 all match exactly and 1/2 stays.
      if (distance <= best) {
        best = distance;
        numerator = n;
        denominator = g;
      }
    }
  }
  if (numerator != 0) {
    AppendInt(out, numerator);
    out += L'/';
    AppendInt(out, denominator);
  }
}

std::wstring FormatExcelNumber(double value, uint32_t format, bool date1904) {
  std::wstring out;
  AppendExcelNumber(out, value, format, date1904);
  return out;
}

void AppendExcelNumber(std::wstring& out, double value, uint32_t format, bool date1904) {
  // Comes before the switch so that a NaN or infinity gets no dollar or percent sign.
  if (!std::isfinite(value)) {
    AppendGeneral(out, value);
    return;
  }
  switch (format) {
    case 1: case 3: case 37: case 38: case 41:
      Fixed(out, value, 0);
      return;
    case 2: case 4: case 39: case 40: case 43:
      Fixed(out, value, 2);
      return;
    case 5: case 6:
      out += L"$";
      Fixed(out, value, 0);
      return;
    case 7: case 8: case 42:
      out += L"$";
      Fixed(out, value, 2);
      return;
    case 9:
      Fixed(out, value * 100, 0);
      out += L'%';
      return;
    case 10:
      Fixed(out, value * 100, 2);
      out += L'%';
      return;
    case 11:
      AppendDouble(out, value, std::chars_format::scientific, 2);
      return;
    case 12: case 13:
      double_to_fraction(value, format == 12 ? 1 : 2, out);
      return;
    case 44:
      out += value >= 0 ? L"(" : L"($";
      Fixed(out, value, 2);
      if (value < 0) out += L')';
      return;
    case 14: case 15: case 16: case 17: {
      // The shift comes before the range check, so both the check and Date see a 1900-system day:
      // 0 becomes 1462, which is 1-1-04. Out of range, the unshifted value is written.
      double day = date1904 ? value + kDate1904Offset : value;
      out += IsCalendarDay(day) ? Date(day, format) : General(value);
      return;
    }
    case 18: case 19: case 20: case 21: case 45: case 46: case 47:
      // date1904 plays no part here, because the offset is a whole number of days and leaves the
      // time of day alone.
      out += IsCalendarDay(value) ? Time(value, format) : General(value);
      return;
    default:
      AppendGeneral(out, value);
      return;
  }
}

}  // namespace vesk::gralix
