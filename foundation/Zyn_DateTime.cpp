/*
 * Builds two fixed format-settings records and reads and writes date-time texts with them.
 * MakeSettings fills one record for the display form, which has 12-hour times with AM/PM, and one
 * for the millisecond form, which has 24-hour times with milliseconds. DisplayFormat and ZFormat
 * each keep one record in a function-local static. Every TDateTimeTool method hands its value and
 * one of those records to a shared writer or reader. The writers join the short date and the long
 * time with " - ", and the readers split that text back, returning DefaultValue on failure. The
 * display readers trim their input; the millisecond readers do not.
 */
#include "foundation/Zyn_DateTime.h"

#include "platform/Strings.h"

namespace {

TFormatSettings MakeSettings(bool Millisecond) {
  TFormatSettings F;
  F.CurrencyString = "$";
  F.CurrencyDecimals = 2;
  F.DateSeparator = '/';
  F.TimeSeparator = ':';
  F.ListSeparator = ',';
  F.ThousandSeparator = ',';
  F.DecimalSeparator = '.';
  F.ShortDateFormat = "yyyy/mm/dd";
  // With Millisecond set, both time formats use 24-hour "hh" with ".zzz" milliseconds and no
  // AM/PM, and the long date is the plain numeric date.
  F.LongDateFormat = Millisecond ? "yyyy/mm/dd" : "dddd, MMMM dd, yyyy";
  F.ShortTimeFormat = Millisecond ? "hh:nn:ss.zzz" : "h:nn AMPM";
  F.LongTimeFormat = Millisecond ? "hh:nn:ss.zzz" : "h:nn:ss AMPM";
  F.TimeAMString = "AM";
  F.TimePMString = "PM";
  F.TwoDigitYearCenturyWindow = 0;
  return F;  // month and day names: the English defaults
}

// Both records are filled while the program starts, before any thread exists.
[[maybe_unused]] const bool kFormatsFilled = (DisplayFormat(), ZFormat(), true);

std::string WriteDateTime(TDateTime Value, const TFormatSettings& F) {
  // Writes the short date and the long time, so display output has the shape yyyy/mm/dd - h:nn:ss
  // AM, and ReadDateTime looks for that same " - ".
  return FormatDateTime(F.ShortDateFormat, Value, F) + " - " + FormatDateTime(F.LongTimeFormat, Value, F);
}

// Splits at the first " - ", else at the first space; the halves are trimmed when Trimmed is set.
TDateTime ReadDateTime(std::string_view Value, TDateTime DefaultValue, const TFormatSettings& F,
                       bool Trimmed) {
  std::string Text = Trimmed ? Trim(Value) : std::string(Value);
  std::string DatePart, TimePart;
  // " - " is tried before a plain space because the first space in a written text follows the
  // date; splitting there would leave "- " at the start of the time half.
  if (const size_t Dash = Text.find(" - "); Dash != std::string::npos) {
    DatePart = Text.substr(0, Dash);
    TimePart = Text.substr(Dash + 3);
  } else if (const size_t Space = Text.find(' '); Space != std::string::npos) {
    DatePart = Text.substr(0, Space);
    TimePart = Text.substr(Space + 1);
  } else {
    // Text with neither separator, such as a date alone, is rejected rather than read as midnight.
    return DefaultValue;
  }
  // In the millisecond form the halves are passed on exactly as split.
  if (Trimmed) {
    DatePart = Trim(DatePart);
    TimePart = Trim(TimePart);
  }
  TDateTime Date, Time;
  // Both halves must parse; if either fails, DefaultValue is returned rather than a partial value.
  if (!TryStrToDate(DatePart, Date, F) || !TryStrToTime(TimePart, Time, F)) return DefaultValue;
  return ComposeDateTime(Date, Time);
}

TDateTime ReadDate(std::string_view Value, TDateTime DefaultValue, const TFormatSettings& F, bool Trimmed) {
  TDateTime Date;
  return TryStrToDate(Trimmed ? Trim(Value) : std::string(Value), Date, F) ? Date : DefaultValue;
}

TDateTime ReadTime(std::string_view Value, TDateTime DefaultValue, const TFormatSettings& F, bool Trimmed) {
  TDateTime Time;
  return TryStrToTime(Trimmed ? Trim(Value) : std::string(Value), Time, F) ? Time : DefaultValue;
}

}  // namespace

const TFormatSettings& DisplayFormat() {
  // Built on the first call; the kFormatsFilled initializer makes that first call happen during
  // static initialization, so later concurrent callers only read it.
  static const TFormatSettings Settings = MakeSettings(false);
  return Settings;
}

const TFormatSettings& ZFormat() {
  static const TFormatSettings Settings = MakeSettings(true);
  return Settings;
}

std::string TDateTimeTool::DateTime_ToString(TDateTime Value) {
  return WriteDateTime(Value, DisplayFormat());
}

TDateTime TDateTimeTool::DateTime_FromString(std::string_view Value, TDateTime DefaultValue) {
  return ReadDateTime(Value, DefaultValue, DisplayFormat(), true);
}

std::string TDateTimeTool::Date_ToString(TDateTime Value) {
  // Only the date, in the numeric short form, with no time part.
  return FormatDateTime(DisplayFormat().ShortDateFormat, Value, DisplayFormat());
}

TDateTime TDateTimeTool::Date_FromString(std::string_view Value, TDateTime DefaultValue) {
  return ReadDate(Value, DefaultValue, DisplayFormat(), true);
}

std::string TDateTimeTool::Time_ToString(TDateTime Value) {
  // Uses the long time format, which includes seconds.
  return FormatDateTime(DisplayFormat().LongTimeFormat, Value, DisplayFormat());
}

TDateTime TDateTimeTool::Time_FromString(std::string_view Value, TDateTime DefaultValue) {
  return ReadTime(Value, DefaultValue, DisplayFormat(), true);
}

std::string TDateTimeTool::DateTimeZ_ToString(TDateTime Value) {
  return WriteDateTime(Value, ZFormat());
}

TDateTime TDateTimeTool::DateTimeZ_FromString(std::string_view Value, TDateTime DefaultValue) {
  // Unlike DateTime_FromString, the text is not trimmed, so surrounding spaces reach the parsers
  // as given.
  return ReadDateTime(Value, DefaultValue, ZFormat(), false);
}

std::string TDateTimeTool::DateZ_ToString(TDateTime Value) {
  return FormatDateTime(ZFormat().ShortDateFormat, Value, ZFormat());
}

TDateTime TDateTimeTool::DateZ_FromString(std::string_view Value, TDateTime DefaultValue) {
  return ReadDate(Value, DefaultValue, ZFormat(), false);
}

std::string TDateTimeTool::TimeZ_ToString(TDateTime Value) {
  return FormatDateTime(ZFormat().LongTimeFormat, Value, ZFormat());
}

TDateTime TDateTimeTool::TimeZ_FromString(std::string_view Value, TDateTime DefaultValue) {
  return ReadTime(Value, DefaultValue, ZFormat(), false);
}
