#pragma once
// The date-time value (days since 1899-12-30, the time of day as the fraction), its encoding and
// decoding, and formatting and reading under explicit format settings. Never uses the C locale.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

using TDateTime = double;

// The format settings that formatting and reading take; only the fields that the system uses.
struct TFormatSettings {
  std::string CurrencyString = "$";
  uint8_t CurrencyDecimals = 2;
  char DateSeparator = '/';
  char TimeSeparator = ':';
  char ListSeparator = ',';
  char ThousandSeparator = ',';
  char DecimalSeparator = '.';
  std::string ShortDateFormat = "m/d/yyyy";
  std::string LongDateFormat = "dddd, mmmm d, yyyy";
  std::string ShortTimeFormat = "h:nn AMPM";
  std::string LongTimeFormat = "h:nn:ss AMPM";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  int TwoDigitYearCenturyWindow = 0;
  std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",   "May",      "June",
                                             "July",    "August",   "September", "October", "November", "December"};
  std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
};

// English settings (the values above); the settings of the user's locale where the GUI needs them
// are built by the application.
const TFormatSettings& DefaultFormatSettings();

bool IsLeapYear(int Year);
int DaysInMonth(int Year, int Month);
bool IsValidDate(int Year, int Month, int Day);
bool IsValidTime(int Hour, int Min, int Sec, int MSec);

// Encoding raises EConvertError for invalid parts; the Try forms return false instead.
bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Result);
bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Result);
TDateTime EncodeDate(int Year, int Month, int Day);
TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec);
TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec);
void DecodeDate(TDateTime Value, int& Year, int& Month, int& Day);
void DecodeTime(TDateTime Value, int& Hour, int& Min, int& Sec, int& MSec);
void DecodeDateTime(TDateTime Value, int& Year, int& Month, int& Day, int& Hour, int& Min, int& Sec, int& MSec);
int DayOfWeek(TDateTime Value);  // 1 = Sunday ... 7 = Saturday

// The local wall-clock time now, and today's date.
TDateTime Now();
TDateTime Today();
int CurrentYear();

// Seconds since 1970-01-01 00:00:00 (UTC) to a date-time in local time, and back.
TDateTime UnixToDateTime(int64_t UnixSeconds, bool ToLocal = true);
int64_t DateTimeToUnix(TDateTime Value, bool FromLocal = true);

// Formats Value by the format letters (yyyy yy m mm mmm mmmm d dd ddd dddd h hh n nn s ss z zzz
// AMPM am/pm a/p / : "quoted" 'quoted' and literal characters), rounding to the millisecond first.
std::string FormatDateTime(std::string_view Format, TDateTime Value, const TFormatSettings& Settings);

// Reads a date in the order of Settings.ShortDateFormat with Settings.DateSeparator, and a time with
// Settings.TimeSeparator, DecimalSeparator and the AM/PM strings. Never raise.
bool TryStrToDate(std::string_view Text, TDateTime& Result, const TFormatSettings& Settings);
bool TryStrToTime(std::string_view Text, TDateTime& Result, const TFormatSettings& Settings);
