/*
 * Tests conversions of TDateTime, a double counting days from 1899-12-30 with the time of day as
 * the fraction. It covers encoding and validation, millisecond rounding on decode, Unix time in
 * UTC and in the local zone, format letters, and parsing dates and times under various
 * TFormatSettings. Each failing Try call must leave its output at the -7 seed. Tests that depend
 * on the local zone set TZ through ScopedTimeZone for their own duration.
 */
#include "platform/DateTime.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cmath>
#include <optional>
#include <string>

#include "platform/Exception.h"
#include "support/ScopedEnv.h"

namespace {

// One millisecond as a fraction of a day, since a day has 86,400,000 ms.
constexpr double kMSec = 1.0 / 86400000.0;

// The time parts default to zero, so At(2016, 3, 7, 12) is noon, 42436.5.
TDateTime At(int Y, int M, int D, int H = 0, int N = 0, int S = 0, int Z = 0) {
  return EncodeDateTime(Y, M, D, H, N, S, Z);
}

// Always prints milliseconds, so the rounding tests can see the third decimal of a second.
std::string Stamp(TDateTime Value) {
  return FormatDateTime("yyyy/mm/dd hh:nn:ss.zzz", Value, DefaultFormatSettings());
}

// Sets TZ for one test and restores it afterwards.
class ScopedTimeZone {
 public:
  // tzset is needed after changing TZ because the C library reads the zone only when tzset runs,
  // not on each conversion.
  explicit ScopedTimeZone(const char* Zone) : FEnv(std::in_place, "TZ", Zone) { tzset(); }
  ~ScopedTimeZone() {
    // The environment is restored first and tzset is run after it; in the other order the library
    // would keep the test's zone.
    FEnv.reset();
    tzset();
  }

 private:
  // Held in an optional so the destructor can end the override before calling tzset.
  std::optional<qortest::TScopedEnv> FEnv;
};

// Day 0 is 1899-12-30, so 1900-01-01 is 2 and the day before is -1. The decode round trip packs Y,
// M and D into one YYYYMMDD number, so a single check covers all three.
TEST(DateTimeTest, EncodesDaysFrom18991230) {
  struct Case {
    int Y, M, D;
    double Value;
  };
  const Case kCases[] = {
      {1899, 12, 30, 0},    {1900, 1, 1, 2},    {1970, 1, 1, 25569},     {2016, 3, 7, 42436},
      {2000, 2, 29, 36585}, {1, 1, 1, -693593}, {9999, 12, 31, 2958465}, {1899, 12, 29, -1},
  };
  for (const Case& C : kCases) {
    EXPECT_EQ(EncodeDate(C.Y, C.M, C.D), C.Value) << C.Y << "-" << C.M << "-" << C.D;
    int Y, M, D;
    DecodeDate(C.Value, Y, M, D);
    EXPECT_EQ(Y * 10000 + M * 100 + D, C.Y * 10000 + C.M * 100 + C.D);
  }
  // 18 hours is 18 / 24 = 0.75 of a day.
  EXPECT_DOUBLE_EQ(EncodeTime(18, 0, 0, 0), 0.75);
  EXPECT_DOUBLE_EQ(At(2016, 3, 7, 12), 42436.5);
}

TEST(DateTimeTest, RejectsInvalidParts) {
  struct Case {
    int Y, M, D;
  };
  // 1900 and 2100 are not leap years under the century rule. Years 0 and 10000 fall outside the
  // accepted range of 1 to 9999.
  const Case kBadDates[] = {{2016, 2, 30}, {1900, 2, 29}, {2100, 2, 29}, {2015, 2, 29}, {0, 1, 1},
                            {10000, 1, 1}, {2016, 0, 1},  {2016, 13, 1}, {2016, 4, 31}, {2016, 1, 0}};
  for (const Case& C : kBadDates) {
    TDateTime Out = -7;
    EXPECT_FALSE(TryEncodeDate(C.Y, C.M, C.D, Out));
    // A rejected date leaves the output untouched, while the throwing form raises EConvertError
    // instead.
    EXPECT_EQ(Out, -7);
    EXPECT_THROW(EncodeDate(C.Y, C.M, C.D), EConvertError);
  }
  EXPECT_TRUE(IsValidDate(2000, 2, 29));
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_FALSE(IsValidTime(24, 0, 0, 0));
  EXPECT_FALSE(IsValidTime(0, 60, 0, 0));
  EXPECT_FALSE(IsValidTime(0, 0, 60, 0));
  EXPECT_FALSE(IsValidTime(0, 0, 0, 1000));
  EXPECT_TRUE(IsValidTime(23, 59, 59, 999));
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
}

TEST(DateTimeTest, DecodingRoundsToTheMillisecondAndKeepsNegativeTimesOfDay) {
  EXPECT_EQ(Stamp(At(2016, 3, 7, 15, 5, 9, 123)), "2016/03/07 15:05:09.123");
  // Decoding rounds to the nearest millisecond. 0.4 ms before midnight rounds up into the next
  // day, while 0.6 ms before stays at 23:59:59.999.
  EXPECT_EQ(Stamp(At(2016, 3, 8) - 0.4 * kMSec), "2016/03/08 00:00:00.000");
  EXPECT_EQ(Stamp(At(2016, 3, 8) - 0.6 * kMSec), "2016/03/07 23:59:59.999");
  // For negative values the integer part is the day and the fraction's magnitude is the time of
  // day. -1.25 is day -1 at 06:00, and -0.75 is day 0 at 18:00.
  EXPECT_EQ(Stamp(-1.25), "1899/12/29 06:00:00.000");
  EXPECT_EQ(Stamp(-0.75), "1899/12/30 18:00:00.000");
  EXPECT_EQ(At(1899, 12, 29, 6), -1.25);
  // Composing on a negative day subtracts the time, so day -1 plus 0.25 gives -1.25, not -0.75.
  EXPECT_EQ(ComposeDateTime(-1, 0.25), -1.25);
  EXPECT_EQ(ComposeDateTime(2, 0.25), 2.25);
  // Values with no valid date, such as NaN or one far out of range, format as all zeros.
  EXPECT_EQ(Stamp(NAN), "0000/00/00 00:00:00.000");
  EXPECT_EQ(Stamp(1e300), "0000/00/00 00:00:00.000");
  // DayOfWeek counts Sunday as 1, so Monday is 2 and Saturday is 7. -1.5 falls on 1899-12-29, day
  // 6.
  EXPECT_EQ(DayOfWeek(At(2016, 3, 7, 23)), 2);  // a Monday
  EXPECT_EQ(DayOfWeek(0), 7);                   // 1899-12-30, a Saturday
  EXPECT_EQ(DayOfWeek(-1.5), 6);
}

TEST(DateTimeTest, UnixTimes) {
  EXPECT_EQ(UnixToDateTime(0, false), 25569);
  // -43200 seconds is half a day, so the result is 25569 - 0.5.
  EXPECT_EQ(UnixToDateTime(-43200, false), 25568.5);
  EXPECT_EQ(DateTimeToUnix(25569.5, false), 43200);
  EXPECT_EQ(Stamp(UnixToDateTime(1457363109, false)), "2016/03/07 15:05:09.000");
  // Converting back truncates milliseconds: 999 ms still gives second 1457363109.
  EXPECT_EQ(DateTimeToUnix(At(2016, 3, 7, 15, 5, 9, 999), false), 1457363109);

  // The POSIX rule is one hour east of UTC, with summer time from the last Sunday of March to the
  // last Sunday of October at 03:00. Calls below without the second argument shift by that offset.
  ScopedTimeZone Zone("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(Stamp(UnixToDateTime(1457363109)), "2016/03/07 16:05:09.000");  // winter, +1
  EXPECT_EQ(Stamp(UnixToDateTime(1467979200)), "2016/07/08 14:00:00.000");  // summer, +2
  // The round trip includes a value past the 32-bit range of seconds (4102444800 > 2^31).
  for (int64_t T : {int64_t{0}, int64_t{1457363109}, int64_t{1467979200}, int64_t{4102444800}})
    EXPECT_EQ(DateTimeToUnix(UnixToDateTime(T)), T) << T;
}

TEST(DateTimeTest, NowIsTheLocalWallClock) {
  // With UTC0, local wall-clock time equals Unix time, so Now must lie between the two time()
  // readings.
  ScopedTimeZone Zone("UTC0");
  const int64_t Before = time(nullptr);
  const TDateTime Value = Now();
  const int64_t After = time(nullptr);
  EXPECT_GE(DateTimeToUnix(Value), Before);
  EXPECT_LE(DateTimeToUnix(Value), After);
  EXPECT_EQ(Today(), std::trunc(Now()));
  int Y, M, D;
  DecodeDate(Value, Y, M, D);
  EXPECT_EQ(CurrentYear(), Y);
}

TEST(DateTimeTest, FormatLetters) {
  const TDateTime Value = At(2016, 3, 7, 15, 5, 9, 123);  // a Monday
  struct Case {
    const char* Format;
    const char* Text;
  };
  // Case shows in several ways here. m after h means minutes, and otherwise means months. am/pm
  // and a/p switch h to the 12-hour clock and print the marker in the case written. AMPM uses the
  // settings' strings. Quoted text is copied literally, and an unclosed quote runs to the end.
  // Letters that are not codes pass through unchanged.
  const Case kCases[] = {
      {"yyyy/mm/dd", "2016/03/07"},
      {"yy-m-d", "16-3-7"},
      {"y", "16"},
      {"mmm d, yyyy", "Mar 7, 2016"},
      {"mmmm dddd ddd", "March Monday Mon"},
      {"h:nn:ss am/pm", "3:05:09 pm"},
      {"hh:nn:ss am/pm", "03:05:09 pm"},
      {"h:nn:ss AM/PM", "3:05:09 PM"},
      {"h:nn:ss Am/Pm", "3:05:09 Pm"},
      {"h:nn:ss AMPM", "3:05:09 PM"},
      {"hh:nn a/p", "03:05 p"},
      {"hh:nn:ss.zzz", "15:05:09.123"},
      {"yyyy-mm-dd_hh:nn:ss", "2016-03-07_15:05:09"},
      {"yyyy-mm-dd'T'hh:nn:ss'Z'", "2016-03-07T15:05:09Z"},
      {"h:mm", "15:05"},
      {"hh:mm:ss", "15:05:09"},
      {"mm/dd hh", "03/07 15"},
      {"n:s.z", "5:9.123"},
      {"YYYY/MM/DD HH:NN", "2016/03/07 15:05"},
      {"'at' h \"h\"", "at 15 h"},
      {"h 'am/pm'", "15 am/pm"},  // a quoted marker does not switch to the 12-hour clock
      {"h 't' am/pm", "3 t pm"},
      {"h 'x", "15 x"},
      {"c", "3/7/2016 3:05:09 PM"},
      {"ddddd", "3/7/2016"},
      {"dddddd", "Monday, March 7, 2016"},
      {"t", "3:05 PM"},
      {"tt", "3:05:09 PM"},
      {"yyyy x q", "2016 x q"},
      {"a", "a"},
      {"", ""},
  };
  for (const Case& C : kCases)
    EXPECT_EQ(FormatDateTime(C.Format, Value, DefaultFormatSettings()), C.Text) << C.Format;

  TFormatSettings Dotted;
  // The / and : in a format print as the settings' separators, as the check below shows.
  Dotted.DateSeparator = '-';
  Dotted.TimeSeparator = '.';
  Dotted.TimePMString = "nachm.";
  EXPECT_EQ(FormatDateTime("yyyy/mm/dd h:nn AMPM", Value, Dotted), "2016-03-07 3.05 nachm.");
  // With a zero time of day, "c" prints only the date.
  EXPECT_EQ(FormatDateTime("c", At(2016, 3, 7), DefaultFormatSettings()), "3/7/2016");
}

TEST(DateTimeTest, TwelveHourClockAtMidnightAndNoon) {
  struct Case {
    int Hour, Min;
    const char* Format;
    const char* Text;
  };
  // On the 12-hour clock, hour 0 prints as 12 AM and hour 12 as 12 PM. Without a marker, h stays
  // on the 24-hour clock.
  const Case kCases[] = {
      {0, 0, "h:nn AMPM", "12:00 AM"},
      {12, 0, "h:nn AMPM", "12:00 PM"},
      {0, 30, "hh:nn am/pm", "12:30 am"},
      {11, 59, "h:nn am/pm", "11:59 am"},
      {13, 0, "h:nn AMPM", "1:00 PM"},
      {23, 0, "hh a/p", "11 p"},
      {0, 0, "hh:nn", "00:00"},
      {12, 0, "h", "12"},
      {9, 5, "h:nn", "9:05"},
  };
  for (const Case& C : kCases)
    EXPECT_EQ(FormatDateTime(C.Format, At(2016, 3, 7, C.Hour, C.Min), DefaultFormatSettings()), C.Text)
        << C.Format << " " << C.Hour;
}

struct DateCase {
  const char* Text;
  bool Ok;
  int Y, M, D;
};

// Rejected text must leave Value at its -7 seed. Accepted text must equal the encoded expected
// date.
void CheckDates(const TFormatSettings& Settings, const DateCase* First, const DateCase* Last) {
  for (const DateCase* C = First; C != Last; ++C) {
    TDateTime Value = -7;
    EXPECT_EQ(TryStrToDate(C->Text, Value, Settings), C->Ok) << "[" << C->Text << "]";
    if (C->Ok)
      EXPECT_EQ(Value, EncodeDate(C->Y, C->M, C->D)) << C->Text;
    else
      EXPECT_EQ(Value, -7) << C->Text;
  }
}

TEST(DateTimeTest, ReadsDatesInYearMonthDayOrder) {
  TFormatSettings Ymd;
  Ymd.ShortDateFormat = "yyyy/mm/dd";
  // A bare two-digit year gets the current century. If the current year were 2025, Century is 2000
  // and "16" reads as 2016.
  const int Century = CurrentYear() / 100 * 100;
  // Blanks around numbers and one trailing separator are accepted. A second separator, a tab,
  // trailing text, a missing leading number, or a single number fails. "0" counts as a two-digit
  // year.
  const DateCase kCases[] = {
      {"2016/03/07", true, 2016, 3, 7},
      {"2016/3/7", true, 2016, 3, 7},
      {"2016/03/07/", true, 2016, 3, 7},
      {" 2016 / 03 / 07 / ", true, 2016, 3, 7},
      {"16/03/07", true, Century + 16, 3, 7},
      {"016/03/07", true, 16, 3, 7},  // three digits: as written
      {"0016/03/07", true, 16, 3, 7},
      {"2000/02/29", true, 2000, 2, 29},
      {"2016-03-07", false, 0, 0, 0},
      {"2016/02/30", false, 0, 0, 0},
      {"1900/02/29", false, 0, 0, 0},
      {"20160/03/07", false, 0, 0, 0},  // the fifth digit is left unread
      {"10000/01/01", false, 0, 0, 0},
      {"0/01/01", true, Century, 1, 1},
      {"2016/03/07//", false, 0, 0, 0},
      {"2016/03/07 x", false, 0, 0, 0},
      {"2016/03/07\t", false, 0, 0, 0},  // a tab is not a blank
      {"\t2016/03/07", false, 0, 0, 0},
      {"3/7/", false, 0, 0, 0},
      {"2016", false, 0, 0, 0},
      {"", false, 0, 0, 0},
      {"/3/7", false, 0, 0, 0},
      {"2016/13/01", false, 0, 0, 0},
  };
  CheckDates(Ymd, std::begin(kCases), std::end(kCases));

  const int Year = CurrentYear();
  // Two numbers are read as month and day of the current year, so "31/12" fails on the month.
  const DateCase kTwoNumbers[] = {
      {"3/7", true, Year, 3, 7},
      {" 12 / 31 ", true, Year, 12, 31},
      {"31/12", false, 0, 0, 0},
  };
  CheckDates(Ymd, std::begin(kTwoNumbers), std::end(kTwoNumbers));
}

TEST(DateTimeTest, DateOrderFollowsTheShortDateFormat) {
  // The defaults read month/day/year. Dmy reads day first and accepts only its own separator, so
  // "7/3/2016" fails.
  TFormatSettings Mdy;  // "m/d/yyyy"
  TFormatSettings Dmy;
  Dmy.ShortDateFormat = "dd.mm.yyyy";
  Dmy.DateSeparator = '.';
  const int Year = CurrentYear();
  const DateCase kMdy[] = {
      {"3/7/2016", true, 2016, 3, 7}, {"3/7", true, Year, 3, 7}, {"13/7/2016", false, 0, 0, 0}};
  const DateCase kDmy[] = {
      {"7.3.2016", true, 2016, 3, 7}, {"7.3", true, Year, 3, 7}, {"7/3/2016", false, 0, 0, 0}};
  CheckDates(Mdy, std::begin(kMdy), std::end(kMdy));
  CheckDates(Dmy, std::begin(kDmy), std::end(kDmy));
}

TEST(DateTimeTest, CenturyWindowPlacesTwoDigitYearsNearToday) {
  TFormatSettings Windowed;
  Windowed.ShortDateFormat = "yyyy/mm/dd";
  Windowed.TwoDigitYearCenturyWindow = 50;
  const int Now = CurrentYear();
  // With a window of 50, the year lands in [Now - 50, Now + 50). For Now 2025, "99" gives 1999,
  // because 2099 would reach past 2075.
  for (int YY : {0, 1, 49, 50, 51, 99}) {
    TDateTime Value;
    const std::string Text = std::to_string(YY) + "/01/01";
    ASSERT_TRUE(TryStrToDate(Text, Value, Windowed)) << Text;
    int Y, M, D;
    DecodeDate(Value, Y, M, D);
    EXPECT_EQ(Y % 100, YY);
    EXPECT_GE(Y, Now - 50);
    EXPECT_LT(Y, Now + 50);
  }
}

TEST(DateTimeTest, ReadsTimes) {
  struct Case {
    const char* Text;
    bool Ok;
    int H, N, S, Z;
  };
  // Milliseconds are the digits as written, not a fraction, so ".5" is 5 ms. The marker may come
  // before or after the time, with or without a space. An hour of 0 or 13 with a marker fails, as
  // do two markers, a dangling separator, a tab, or a single letter such as "P".
  const Case kCases[] = {
      {"15:05:09", true, 15, 5, 9, 0},
      {"15:05:09.123", true, 15, 5, 9, 123},
      {"15:05:09.5", true, 15, 5, 9, 5},  // milliseconds as written
      {"15:05:09.500", true, 15, 5, 9, 500},
      {"15", true, 15, 0, 0, 0},
      {"15:05", true, 15, 5, 0, 0},
      {"3:05:09 PM", true, 15, 5, 9, 0},
      {"3:05:09 pm", true, 15, 5, 9, 0},
      {"3:05:09PM", true, 15, 5, 9, 0},
      {"PM 3:05", true, 15, 5, 0, 0},
      {"pm3", true, 15, 0, 0, 0},
      {"12:30 AM", true, 0, 30, 0, 0},
      {"12:00:00 PM", true, 12, 0, 0, 0},
      {"12:00:00 AM", true, 0, 0, 0, 0},
      {"11:59 am", true, 11, 59, 0, 0},
      {" 3 : 05 : 09 . 1 PM ", true, 15, 5, 9, 1},
      {"0:30 AM", false, 0, 0, 0, 0},
      {"13:00 PM", false, 0, 0, 0, 0},
      {"AM 3 PM", false, 0, 0, 0, 0},
      {"24:00", false, 0, 0, 0, 0},
      {"23:60", false, 0, 0, 0, 0},
      {"23:59:60", false, 0, 0, 0, 0},
      {"1:2:3.1000", false, 0, 0, 0, 0},
      {"15:", false, 0, 0, 0, 0},
      {"15:05:", false, 0, 0, 0, 0},
      {"15:05:09.", false, 0, 0, 0, 0},
      {"15:05:09.1.2", false, 0, 0, 0, 0},
      {"15:05\t", false, 0, 0, 0, 0},
      {"\t15:05", false, 0, 0, 0, 0},
      {"3 P", false, 0, 0, 0, 0},
      {"", false, 0, 0, 0, 0},
      {"PM", false, 0, 0, 0, 0},
  };
  for (const Case& C : kCases) {
    TDateTime Value = -7;
    EXPECT_EQ(TryStrToTime(C.Text, Value, DefaultFormatSettings()), C.Ok) << "[" << C.Text << "]";
    if (C.Ok)
      EXPECT_EQ(Value, EncodeTime(C.H, C.N, C.S, C.Z)) << C.Text;
    else
      EXPECT_EQ(Value, -7) << C.Text;
  }

  TFormatSettings German;
  German.TimeSeparator = '.';
  German.DecimalSeparator = ',';
  German.TimeAMString = "vorm.";
  German.TimePMString = "nachm.";
  TDateTime Value = 0;
  // The settings' markers match case-insensitively, and the decimal separator introduces the
  // milliseconds.
  ASSERT_TRUE(TryStrToTime("3.05.09,250 NACHM.", Value, German));
  EXPECT_EQ(Value, EncodeTime(15, 5, 9, 250));
  ASSERT_TRUE(TryStrToTime("3.05 PM", Value, German));  // the fixed English markers are also read
  EXPECT_EQ(Value, EncodeTime(15, 5, 0, 0));
  // Only the settings' time separator is read, so ':' fails when it is '.'.
  EXPECT_FALSE(TryStrToTime("3:05", Value, German));
}

}  // namespace
