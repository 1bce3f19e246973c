#include "converters/gralix/excel_format.h"

#include <cmath>
#include <cstdio>

namespace vesk::gralix {

namespace {

// The first serial day past 31 December 9999 in the 1900 system.
constexpr double kLastSerialDay = 2958466.0;
// Days from 1 January 1900 to 1 January 1904 in the 1900 system.
constexpr double kDate1904Offset = 1462.0;

const wchar_t* const kMonthNames[13] = {L"",    L"Jan", L"Feb", L"Mar",  L"Apr",  L"May", L"June",
                                        L"July", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"};

// printf into a buffer large enough for any double in these forms (a fixed
// 1e308 has 309 digits), widened; ASCII only.
void Append(std::wstring& out, const char* format, double value) {
  char text[400];
  int n = snprintf(text, sizeof text, format, value);
  if (n < 0) return;
  for (int i = 0; i < n && i < static_cast<int>(sizeof text) - 1; ++i) {
    out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(text[i])));
  }
}

void AppendInt(std::wstring& out, long long value, bool twoDigits = false) {
  char text[32];
  snprintf(text, sizeof text, twoDigits ? "%02lld" : "%lld", value);
  for (const char* p = text; *p != '\0'; ++p) out.push_back(static_cast<wchar_t>(*p));
}

std::wstring General(double value) {
  std::wstring out;
  Append(out, "%.15g", value);
  return out;
}

bool IsCalendarDay(double value) { return std::isfinite(value) && value >= 0 && value < kLastSerialDay; }

// Dates: 14 m-d-yy, 15 d-mmm-yy, 16 d-mmm, 17 mmm-yy.
std::wstring Date(double value, uint32_t format) {
  int year = 0, month = 0, day = 0;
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
  FracToTime(value, &hours, &minutes, wantSeconds ? &seconds : nullptr,
             wantTenths ? &tenths : nullptr);
  std::wstring out;
  if (format == 18 || format == 19) {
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
  if (format == 21 && hours == 0 && minutes == 0 && seconds == 0) return L" ";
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

void NumToDate(long serial, int* year, int* month, int* day) {
  long d = serial % 36525;
  int y = 0;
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
  value += tenths != nullptr ? 0.05 / 86400 : seconds != nullptr ? 0.5 / 86400 : 30.0 / 86400;
  double inHours = value * 24;
  double h = std::trunc(inHours);
  double inMinutes = (inHours - h) * 60;
  double m = std::trunc(inMinutes);
  double inSeconds = (inMinutes - m) * 60;
  double s = std::trunc(inSeconds);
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
    Append(out, "%.0f", whole);
    fraction = value - whole;
  }
  double best = 1;
  int numerator = 1, denominator = 1;
  for (int g = m; g >= 1; --g) {
    for (int n = m; n >= 0; --n) {
      double distance = std::fabs(static_cast<double>(n) / g - fraction);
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
  if (!std::isfinite(value)) return General(value);
  std::wstring out;
  switch (format) {
    case 1: case 3: case 37: case 38: case 41:
      Append(out, "%.0f", value);
      return out;
    case 2: case 4: case 39: case 40: case 43:
      Append(out, "%.2f", value);
      return out;
    case 5: case 6:
      out = L"$";
      Append(out, "%.0f", value);
      return out;
    case 7: case 8: case 42:
      out = L"$";
      Append(out, "%.2f", value);
      return out;
    case 9:
      Append(out, "%.0f%%", value * 100);
      return out;
    case 10:
      Append(out, "%.2f%%", value * 100);
      return out;
    case 11:
      Append(out, "%.2e", value);
      return out;
    case 12: case 13:
      double_to_fraction(value, format == 12 ? 1 : 2, out);
      return out;
    case 44:
      out = value >= 0 ? L"(" : L"($";
      Append(out, "%.2f", value);
      if (value < 0) out += L')';
      return out;
    case 14: case 15: case 16: case 17: {
      double day = date1904 ? value + kDate1904Offset : value;
      return IsCalendarDay(day) ? Date(day, format) : General(value);
    }
    case 18: case 19: case 20: case 21: case 45: case 46: case 47:
      return IsCalendarDay(value) ? Time(value, format) : General(value);
    default:
      return General(value);
  }
}

}  // namespace vesk::gralix
