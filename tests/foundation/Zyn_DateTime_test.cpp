/*
 * Tests two families of date-time text. The display family writes 12-hour time with AM or PM and
 * no milliseconds. The Z family writes 24-hour time with milliseconds. Both use yyyy/mm/dd dates
 * and join date and time with " - ". Both families share format records that are filled once and
 * only read afterwards. The readers accept several layouts and return the caller's default on any
 * failure. Round-trip and multi-thread checks tie the writers and readers together.
 */
#include "foundation/Zyn_DateTime.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// One millisecond as a fraction of a day (86,400,000 ms), because TDateTime counts days.
constexpr double kMSec = 1.0 / 86400000.0;
// Every failed read must return exactly this value, so it is chosen apart from any valid result.
constexpr TDateTime kDefault = -12345.5;

// Missing time parts default to midnight and 0 ms.
TDateTime At(int Y, int M, int D, int H = 0, int N = 0, int S = 0, int Z = 0) {
  return EncodeDateTime(Y, M, D, H, N, S, Z);
}

// Equal to the second: the display form leaves the milliseconds out.
int64_t Seconds(TDateTime Value) {
  return DateTimeToUnix(Value, false);
}

TEST(ZynDateTimeTest, SettingsRecords) {
  const TFormatSettings& D = DisplayFormat();
  const TFormatSettings& Z = ZFormat();
  EXPECT_EQ(D.DateSeparator, '/');
  EXPECT_EQ(D.TimeSeparator, ':');
  EXPECT_EQ(D.DecimalSeparator, '.');
  EXPECT_EQ(D.ShortDateFormat, "yyyy/mm/dd");
  EXPECT_EQ(D.LongTimeFormat, "h:nn:ss AMPM");
  EXPECT_EQ(D.ShortTimeFormat, "h:nn AMPM");
  EXPECT_EQ(D.LongDateFormat, "dddd, MMMM dd, yyyy");
  EXPECT_EQ(D.TimeAMString, "AM");
  EXPECT_EQ(D.TimePMString, "PM");
  EXPECT_EQ(D.TwoDigitYearCenturyWindow, 0);
  EXPECT_EQ(Z.ShortDateFormat, "yyyy/mm/dd");
  EXPECT_EQ(Z.LongTimeFormat, "hh:nn:ss.zzz");
  EXPECT_EQ(Z.ShortTimeFormat, "hh:nn:ss.zzz");
  EXPECT_EQ(Z.LongDateFormat, "yyyy/mm/dd");
  EXPECT_EQ(Z.TwoDigitYearCenturyWindow, 0);
  // A second call returns the same record, not a new one.
  EXPECT_EQ(&DisplayFormat(), &D);  // one record, filled once
}

TEST(ZynDateTimeTest, WrittenForms) {
  // For 15:05:09.123 the display form drops the milliseconds and writes "3:05:09 PM". The Z form
  // keeps "15:05:09.123".
  const TDateTime Value = At(2016, 3, 7, 15, 5, 9, 123);
  EXPECT_EQ(TDateTimeTool::DateTime_ToString(Value), "2016/03/07 - 3:05:09 PM");
  EXPECT_EQ(TDateTimeTool::Date_ToString(Value), "2016/03/07");
  EXPECT_EQ(TDateTimeTool::DateZ_ToString(Value), "2016/03/07");
  EXPECT_EQ(TDateTimeTool::Time_ToString(Value), "3:05:09 PM");
  EXPECT_EQ(TDateTimeTool::DateTimeZ_ToString(Value), "2016/03/07 - 15:05:09.123");
  EXPECT_EQ(TDateTimeTool::TimeZ_ToString(Value), "15:05:09.123");

  struct Case {
    TDateTime Value;
    const char* Display;
    const char* Z;
  };
  // Midnight writes as 12 AM and noon as 12 PM. 600 ms does not round the display second up. A
  // value 0.4 ms before the 8th rounds to the nearest millisecond, reaching midnight of the 8th in
  // both forms. Year 1 is padded to four digits.
  const Case kCases[] = {
      {At(2016, 3, 7), "2016/03/07 - 12:00:00 AM", "2016/03/07 - 00:00:00.000"},
      {At(2016, 3, 7, 12), "2016/03/07 - 12:00:00 PM", "2016/03/07 - 12:00:00.000"},
      {At(2016, 3, 7, 15, 5, 9, 600), "2016/03/07 - 3:05:09 PM", "2016/03/07 - 15:05:09.600"},
      {At(2016, 3, 7, 9, 5, 9), "2016/03/07 - 9:05:09 AM", "2016/03/07 - 09:05:09.000"},
      {At(2016, 3, 7, 23, 59, 59, 999), "2016/03/07 - 11:59:59 PM", "2016/03/07 - 23:59:59.999"},
      {At(2016, 3, 8) - 0.4 * kMSec, "2016/03/08 - 12:00:00 AM", "2016/03/08 - 00:00:00.000"},
      {At(1, 1, 1), "0001/01/01 - 12:00:00 AM", "0001/01/01 - 00:00:00.000"},
      {At(1850, 6, 1, 18, 30), "1850/06/01 - 6:30:00 PM", "1850/06/01 - 18:30:00.000"},
  };
  for (const Case& C : kCases) {
    EXPECT_EQ(TDateTimeTool::DateTime_ToString(C.Value), C.Display);
    EXPECT_EQ(TDateTimeTool::DateTimeZ_ToString(C.Value), C.Z);
  }
  // The date writers ignore the time of day, the time writers the days.
  EXPECT_EQ(TDateTimeTool::Date_ToString(At(2016, 3, 7, 23, 59)), "2016/03/07");
  EXPECT_EQ(TDateTimeTool::Time_ToString(At(1999, 1, 1, 0, 30)), "12:30:00 AM");
  // Same rounding: the carry into the next day leaves a time part of midnight.
  EXPECT_EQ(TDateTimeTool::Time_ToString(At(2016, 3, 8) - 0.4 * kMSec), "12:00:00 AM");
}

TEST(ZynDateTimeTest, ReadsDateTimeTexts) {
  const TDateTime Expected = At(2016, 3, 7, 15, 5, 9);
  // A two-digit year is read as a year of the current century, so "16" gives Century + 16.
  const int Century = CurrentYear() / 100 * 100;
  struct Case {
    const char* Text;
    bool DisplayOk;  // DateTime_FromString
    bool ZOk;        // DateTimeZ_FromString
    TDateTime Value;
  };
  // Both families accept " - " or one blank between date and time, the marker before or after the
  // time, lower-case "pm", a trailing date slash and milliseconds. Only the display reader trims
  // whitespace around the whole text. The Z reader splits at " - " when present and otherwise at
  // the first blank, so a leading blank or a line break makes it fail.
  const Case kCases[] = {
      {"2016/03/07 - 3:05:09 PM", true, true, Expected},
      {"2016/03/07 3:05:09 PM", true, true, Expected},
      {"2016/03/07 - 15:05:09.123", true, true, Expected + 123 * kMSec},
      {"2016/03/07 15:05:09", true, true, Expected},
      {"2016/03/07 - PM 3:05:09", true, true, Expected},
      {"2016/3/7/ - 3:05:09 pm", true, true, Expected},
      {"16/03/07 - 15:05:09", true, true, At(Century + 16, 3, 7, 15, 5, 9)},
      {"2016/03/07 - 12:00:00 AM", true, true, At(2016, 3, 7)},
      {"2016/03/07  -  3:05:09 PM", true, true, Expected},  // the halves hold blanks: read past
      {" 2016/03/07 - 3:05:09 PM", true, true, Expected},   // " - " splits before the blank matters
      {" 2016/03/07 3:05:09 PM", true, false, Expected},    // untrimmed: split at the first blank
      {"2016/03/07 - 3:05:09 PM\n", true, false, Expected},
      {"\r\n2016/03/07 15:05:09\t", true, false, Expected},
      {"2016/03/07", false, false, 0},             // a date alone does not split
      {"2016/03/07 - 25:00:00", false, false, 0},  // a valid date with a bad time
      {"2016/03/07 - 0:30 AM", false, false, 0},
      {"2016/02/30 - 3:05:09 PM", false, false, 0},
      {"2016-03-07 15:05:09", false, false, 0},
      {"2016/03/07\t3:05:09 PM", false, false, 0},  // a tab is no separator
      {"2016/03/07\t- 3:05:09 PM", false, false, 0},
      {"", false, false, 0},
      {" - ", false, false, 0},
      {"garbage here", false, false, 0},
  };
  for (const Case& C : kCases) {
    // Every failure must return the given default unchanged.
    EXPECT_EQ(TDateTimeTool::DateTime_FromString(C.Text, kDefault), C.DisplayOk ? C.Value : kDefault)
        << "display [" << C.Text << "]";
    EXPECT_EQ(TDateTimeTool::DateTimeZ_FromString(C.Text, kDefault), C.ZOk ? C.Value : kDefault)
        << "Z [" << C.Text << "]";
  }
}

TEST(ZynDateTimeTest, ReadsDatesAndTimesAlone) {
  // Dates written without a year take the current year.
  const int Year = CurrentYear();
  struct Case {
    const char* Text;
    bool DisplayOk, ZOk;
    TDateTime Value;
  };
  // "3/7" reads, but "3/7/" does not. Dashes, 30 February, a five-digit year and a date followed
  // by a time are all refused.
  const Case kDates[] = {
      {"2016/03/07", true, true, At(2016, 3, 7)},
      {"2016/3/7", true, true, At(2016, 3, 7)},
      {"2016/03/07/", true, true, At(2016, 3, 7)},
      {"3/7", true, true, At(Year, 3, 7)},
      {" 2016/03/07 ", true, true, At(2016, 3, 7)},  // blanks are read past
      {"2016/03/07\n", true, false, At(2016, 3, 7)},
      {"\t2016/03/07", true, false, At(2016, 3, 7)},
      {"3/7/", false, false, 0},
      {"2016-03-07", false, false, 0},
      {"2016/02/30", false, false, 0},
      {"20160/03/07", false, false, 0},
      {"2016/03/07 3:05", false, false, 0},
  };
  for (const Case& C : kDates) {
    EXPECT_EQ(TDateTimeTool::Date_FromString(C.Text, kDefault), C.DisplayOk ? C.Value : kDefault) << C.Text;
    EXPECT_EQ(TDateTimeTool::DateZ_FromString(C.Text, kDefault), C.ZOk ? C.Value : kDefault) << C.Text;
  }

  // "12:30 AM" is 00:30. A 12-hour time with a marker needs an hour from 1 to 12, so "0:30 AM" and
  // "13:00 PM" fail. The digits after the dot count milliseconds, so ".5" is 5 ms, not 500.
  // Trailing text fails the read.
  const Case kTimes[] = {
      {"3:05:09 PM", true, true, EncodeTime(15, 5, 9, 0)},
      {"15:05:09.123", true, true, EncodeTime(15, 5, 9, 123)},
      {"12:30 AM", true, true, EncodeTime(0, 30, 0, 0)},
      {"12:00:00 PM", true, true, EncodeTime(12, 0, 0, 0)},
      {"PM 3:05", true, true, EncodeTime(15, 5, 0, 0)},
      {"3:05 pm", true, true, EncodeTime(15, 5, 0, 0)},
      {"15:05:09.5", true, true, EncodeTime(15, 5, 9, 5)},
      {"3:05:09 PM\r\n", true, false, EncodeTime(15, 5, 9, 0)},
      {"0:30 AM", false, false, 0},
      {"13:00 PM", false, false, 0},
      {"3:05:09 PM x", false, false, 0},
  };
  for (const Case& C : kTimes) {
    EXPECT_EQ(TDateTimeTool::Time_FromString(C.Text, kDefault), C.DisplayOk ? C.Value : kDefault) << C.Text;
    EXPECT_EQ(TDateTimeTool::TimeZ_FromString(C.Text, kDefault), C.ZOk ? C.Value : kDefault) << C.Text;
  }
}

TEST(ZynDateTimeTest, WrittenTextsReadBack) {
  // The display form loses milliseconds, so its round trip is compared at whole seconds, while the
  // Z round trip is compared as text. The values run from year 1 to year 9999.
  const TDateTime kValues[] = {
      At(2016, 3, 7, 15, 5, 9, 123),     At(2016, 3, 7),       At(2016, 3, 7, 12),
      At(1999, 12, 31, 23, 59, 59, 999), At(1, 1, 1, 0, 0, 1), At(9999, 12, 31, 23, 59, 59),
      At(1899, 12, 29, 6, 0, 0, 1)};
  for (TDateTime V : kValues) {
    const std::string Display = TDateTimeTool::DateTime_ToString(V);
    EXPECT_EQ(Seconds(TDateTimeTool::DateTime_FromString(Display, kDefault)), Seconds(V)) << Display;
    const std::string Z = TDateTimeTool::DateTimeZ_ToString(V);
    EXPECT_EQ(TDateTimeTool::DateTimeZ_ToString(TDateTimeTool::DateTimeZ_FromString(Z, kDefault)), Z);
    // Both families read both forms.
    EXPECT_EQ(TDateTimeTool::DateTimeZ_ToString(TDateTimeTool::DateTime_FromString(Z, kDefault)), Z);
    EXPECT_EQ(TDateTimeTool::DateTime_ToString(TDateTimeTool::DateTimeZ_FromString(Display, kDefault)),
              Display);
  }
}

// The records are only read after start-up: the tool runs on several threads at once.
TEST(ZynDateTimeTest, ConcurrentUse) {
  std::vector<std::thread> Threads;
  for (int T = 0; T < 4; ++T)
    Threads.emplace_back([T] {
      for (int I = 0; I < 200; ++I) {
        // Seven seconds and no milliseconds make the display round trip exact. Days 1 to 28 exist
        // in every month, and each thread gets its own year.
        const TDateTime V = At(2000 + T, 1 + I % 12, 1 + I % 28, I % 24, I % 60, 7);
        const std::string Text = TDateTimeTool::DateTime_ToString(V);
        EXPECT_EQ(TDateTimeTool::DateTime_FromString(Text, kDefault), V);
      }
    });
  for (std::thread& T : Threads) T.join();
}

}  // namespace
