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
  std::array<std::string, 12> LongMonthNames{"January",   "February", "March",    "April",
                                             "May",       "June",     "July",     "August",
                                             "September", "October",  "November", "December"};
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
// Joins a date (whole days) and a time of day: before 1899-12-30 the time is subtracted, so that the
// result decodes to that date and time.
TDateTime ComposeDateTime(TDateTime Date, TDateTime Time);
// Decoding rounds to the nearest millisecond; the integral part is the day and the absolute value of
// the fraction the time of day (-1.25 is 1899-12-29 06:00). Values outside the years 1 to 9999 (or
// not finite) decode as all zeros.
void DecodeDate(TDateTime Value, int& Year, int& Month, int& Day);
void DecodeTime(TDateTime Value, int& Hour, int& Min, int& Sec, int& MSec);
void DecodeDateTime(TDateTime Value, int& Year, int& Month, int& Day, int& Hour, int& Min, int& Sec,
                    int& MSec);
int DayOfWeek(TDateTime Value);  // 1 = Sunday ... 7 = Saturday

// The local wall-clock time now, and today's date.
TDateTime Now();
TDateTime Today();
int CurrentYear();

// Seconds since 1970-01-01 00:00:00 (UTC) to a date-time in local time, and back (ToLocal/FromLocal
// false: the date-time is taken as UTC).
TDateTime UnixToDateTime(int64_t UnixSeconds, bool ToLocal = true);
int64_t DateTimeToUnix(TDateTime Value, bool FromLocal = true);

// Formats Value by the format letters (yyyy yy m mm mmm mmmm d dd ddd dddd h hh n nn s ss z zzz
// AMPM am/pm a/p / : "quoted" 'quoted' and literal characters), rounding to the millisecond first.
// Letters are read in any case; m or mm right after h or hh is minutes; h and hh use the 12-hour
// clock when an AM/PM marker follows later in the format; am/pm and a/p write the marker in the
// letter case of the format; also c, ddddd, dddddd, t and tt (the settings' own formats).
std::string FormatDateTime(std::string_view Format, TDateTime Value, const TFormatSettings& Settings);

// Reads a date in the order of Settings.ShortDateFormat with Settings.DateSeparator, and a time with
// Settings.TimeSeparator, DecimalSeparator and the AM/PM strings. Never raise. Spaces (character 32
// only) may stand before every number, separator and marker and at the end; a number takes digits
// while its value is below 1000. Dates: two numbers take the current year; a year of one or two
// digits is placed by TwoDigitYearCenturyWindow (0: the current century). Times: an AM/PM marker
// before or after the numbers (any letter case) needs an hour of 1 to 12, where 12 counts as 0;
// the milliseconds after the decimal separator are the number as written.
bool TryStrToDate(std::string_view Text, TDateTime& Result, const TFormatSettings& Settings);
bool TryStrToTime(std::string_view Text, TDateTime& Result, const TFormatSettings& Settings);
