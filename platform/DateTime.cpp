/*
 * Keeps date-times as doubles counting days from 1899-12-30, the fraction being the time of day,
 * and converts them to and from civil dates, Unix seconds, local time and text. Encoding goes
 * through DaysFromCivil; decoding goes through ToStamp, which rounds to the millisecond and
 * rejects values outside years 1 to 9999, then CivilFromDays. FormatDateTime decodes once into
 * TParts and lets FormatInto walk the format letters, recursing into the named formats of the
 * settings. TryStrToDate and TryStrToTime read text with TScanner in the settings' order and
 * separators; two-digit years and year-less dates use the current local year.
 */
#include "platform/DateTime.h"

#include <time.h>

#include <cmath>
#include <cstdlib>

#include "platform/Exception.h"
#include "platform/Strings.h"

namespace {

constexpr int64_t kMSecsPerDay = 86400000;
constexpr int64_t kSecsPerDay = 86400;
constexpr int64_t kUnixDateDelta = 25569;  // 1970-01-01 as a day number
constexpr int64_t kMinDay = -693593;       // 0001-01-01
constexpr int64_t kMaxDay = 2958465;       // 9999-12-31

// Day number of a civil date, counted from 1970-01-01 (proleptic Gregorian calendar).
int64_t DaysFromCivil(int64_t Y, int M, int D) {
  // Years start in March, so January and February belong to the year before and a leap day falls
  // at the year's end. Worked for 1970-01-01: Y=1969, Era=4, Yoe=369, Doy=306,
  // Doe=134685+92-3+306=135080, and 584388+135080-719468=0.
  Y -= M <= 2;
  // Subtracting 399 first makes the division round toward minus infinity for negative years, so
  // Yoe stays within 0 to 399.
  const int64_t Era = (Y >= 0 ? Y : Y - 399) / 400;
  const int64_t Yoe = Y - Era * 400;
  const int64_t Doy = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
  const int64_t Doe = Yoe * 365 + Yoe / 4 - Yoe / 100 + Doy;
  return Era * 146097 + Doe - 719468;
}

void CivilFromDays(int64_t Z, int& Year, int& Month, int& Day) {
  Z += 719468;
  const int64_t Era = (Z >= 0 ? Z : Z - 146096) / 146097;
  const int64_t Doe = Z - Era * 146097;
  // The three divisions take out the leap days of each 4-, 100- and 400-year cycle before dividing
  // by 365, giving the year within the 400-year era.
  const int64_t Yoe = (Doe - Doe / 1460 + Doe / 36524 - Doe / 146096) / 365;
  const int64_t Doy = Doe - (365 * Yoe + Yoe / 4 - Yoe / 100);
  const int64_t Mp = (5 * Doy + 2) / 153;
  Day = static_cast<int>(Doy - (153 * Mp + 2) / 5 + 1);
  Month = static_cast<int>(Mp < 10 ? Mp + 3 : Mp - 9);
  // Months 1 and 2 are the tail of the March-based year, so they belong to the next civil year.
  Year = static_cast<int>(Yoe + Era * 400 + (Month <= 2));
}

// A date-time split into its day number (relative to 1899-12-30) and the millisecond of that day,
// after rounding to the nearest millisecond: the integral part is the day, the fraction's absolute
// value the time of day (so -1.25 is 1899-12-29 06:00). Valid is false outside years 1 to 9999.
struct TStamp {
  int64_t Day = 0;
  int64_t MSec = 0;
  bool Valid = false;
};

TStamp ToStamp(TDateTime Value) {
  TStamp S;
  // Values more than a day outside years 1 to 9999, and NaN or infinities, are turned away before
  // the multiplication, so llround only sees numbers that fit in int64_t.
  if (!std::isfinite(Value) || Value < kMinDay - 1 || Value > kMaxDay + 1) return S;
  const int64_t Total = std::llround(Value * static_cast<double>(kMSecsPerDay));
  // Division truncates toward zero and the remainder keeps the sign: -1.25 gives Total -108000000,
  // Day -1 and MSec 21600000, that is 06:00.
  S.Day = Total / kMSecsPerDay;
  S.MSec = std::llabs(Total % kMSecsPerDay);
  S.Valid = S.Day >= kMinDay && S.Day <= kMaxDay;
  return S;
}

TDateTime FromStamp(int64_t Day, int64_t MSec) {
  const double Time = static_cast<double>(MSec) / kMSecsPerDay;
  // A negative day takes its time away from it, mirroring ToStamp: FromStamp(-1, 21600000) gives
  // -1.25.
  return Day >= 0 ? static_cast<double>(Day) + Time : static_cast<double>(Day) - Time;
}

// Splits a day number and a linear time on the seconds scale: floor division keeps the time of
// day positive.
TDateTime FromUnixUtc(int64_t UnixSeconds) {
  int64_t Days = UnixSeconds / kSecsPerDay;
  int64_t Secs = UnixSeconds % kSecsPerDay;
  // For -1 second: Days 0 and Secs -1 become Days -1 and Secs 86399, that is 1969-12-31 23:59:59.
  if (Secs < 0) {
    Secs += kSecsPerDay;
    --Days;
  }
  return FromStamp(Days + kUnixDateDelta, Secs * 1000);
}

void AppendNumber(std::string& Out, int64_t Value, int MinDigits) {
  // Padding goes after the minus sign: -5 with MinDigits 2 gives "-05".
  std::string Digits = IntToStr(Value < 0 ? -Value : Value);
  if (Value < 0) Out.push_back('-');
  for (int I = static_cast<int>(Digits.size()); I < MinDigits; ++I) Out.push_back('0');
  Out += Digits;
}

// ASCII letters only; other bytes pass unchanged.
constexpr char Upper(char C) {
  return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 32) : C;
}

struct TParts {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Min = 0, Sec = 0, MSec = 0, DayOfWeek = 0;
  bool HasTime = false;
};

// True when an AM/PM marker (AM/PM, A/P, AMPM in any letter case) occurs in Format outside quotes.
bool HasAmPmMarker(std::string_view Format) {
  char Quote = 0;
  for (size_t I = 0; I < Format.size(); ++I) {
    const char C = Format[I];
    if (Quote) {
      if (C == Quote) Quote = 0;
    } else if (C == '\'' || C == '"') {
      Quote = C;
    } else if (C == 'a' || C == 'A') {
      const std::string_view Rest = Format.substr(I);
      if (StartsText("AM/PM", Rest) || StartsText("A/P", Rest) || StartsText("AMPM", Rest)) return true;
    }
  }
  return false;
}

void FormatInto(std::string& Out, std::string_view Format, const TParts& P, const TFormatSettings& Settings,
                int Depth) {
  if (Depth > 2) return;  // settings whose formats refer to each other end here
  char LastToken = ' ';
  size_t I = 0;
  auto CountOf = [&](char Letter) {
    size_t N = 1;
    while (I + N < Format.size() && Upper(Format[I + N]) == Letter) ++N;
    return N;
  };
  while (I < Format.size()) {
    const char Starter = Format[I];
    char Token = Upper(Starter);
    if (Token >= 'A' && Token <= 'Z') {
      // LastToken records any letter, so "h:mm" and "hh mm" give minutes, while "mm" at the start
      // or after a date letter gives the month.
      if (Token == 'M' && LastToken == 'H') Token = 'N';
      LastToken = Token;
    }
    switch (Token) {
      case 'Y': {
        const size_t N = CountOf('Y');
        // "y" and "yy" give the year modulo 100 in two digits; three or more letters give at least
        // four digits.
        if (N <= 2)
          AppendNumber(Out, P.Year % 100, 2);
        else
          AppendNumber(Out, P.Year, 4);
        I += N;
        break;
      }
      case 'M': {
        const size_t N = CountOf('M');
        // "m" and "mm" are numbers, "mmm" the short name and four or more letters the long name; a
        // month outside 1 to 12 prints no name.
        if (N <= 2)
          AppendNumber(Out, P.Month, static_cast<int>(N));
        else if (P.Month >= 1 && P.Month <= 12)
          Out += N == 3 ? Settings.ShortMonthNames[P.Month - 1] : Settings.LongMonthNames[P.Month - 1];
        I += N;
        break;
      }
      case 'D': {
        const size_t N = CountOf('D');
        // "d" and "dd" are numbers, "ddd" and "dddd" day names, "ddddd" the short date format and
        // six or more letters the long date format.
        if (N <= 2) {
          AppendNumber(Out, P.Day, static_cast<int>(N));
        } else if (N <= 4) {
          if (P.DayOfWeek >= 1 && P.DayOfWeek <= 7)
            Out += N == 3 ? Settings.ShortDayNames[P.DayOfWeek - 1] : Settings.LongDayNames[P.DayOfWeek - 1];
        } else {
          FormatInto(Out, N == 5 ? Settings.ShortDateFormat : Settings.LongDateFormat, P, Settings,
                     Depth + 1);
        }
        I += N;
        break;
      }
      case 'H': {
        const size_t N = CountOf('H');
        I += N;
        int Hour = P.Hour;
        // Only a marker after the hour turns it into 12-hour form: with ':' as separator, "h:nn
        // am/pm" at 13:05 gives "1:05 pm".
        if (HasAmPmMarker(Format.substr(I))) {
          Hour %= 12;
          if (Hour == 0) Hour = 12;
        }
        AppendNumber(Out, Hour, N >= 2 ? 2 : 1);
        break;
      }
      case 'N': {  // also M right after an H
        // The run is counted in the letter actually written, so "mm" after an hour counts M's and
        // "nn" counts N's.
        const size_t N = CountOf(Upper(Starter));
        AppendNumber(Out, P.Min, N >= 2 ? 2 : 1);
        I += N;
        break;
      }
      case 'S': {
        const size_t N = CountOf('S');
        AppendNumber(Out, P.Sec, N >= 2 ? 2 : 1);
        I += N;
        break;
      }
      case 'Z': {
        const size_t N = CountOf('Z');
        // "z" prints milliseconds with no padding, "zz" or longer pads them to three digits.
        AppendNumber(Out, P.MSec, N >= 2 ? 3 : 1);
        I += N;
        break;
      }
      case 'T': {
        const size_t N = CountOf('T');
        FormatInto(Out, N == 1 ? Settings.ShortTimeFormat : Settings.LongTimeFormat, P, Settings, Depth + 1);
        I += N;
        break;
      }
      case 'C': {
        FormatInto(Out, Settings.ShortDateFormat, P, Settings, Depth + 1);
        // The time part is left out at midnight exactly, as FormatDateTime sets HasTime.
        if (P.HasTime) {
          Out.push_back(' ');
          FormatInto(Out, Settings.LongTimeFormat, P, Settings, Depth + 1);
        }
        ++I;
        break;
      }
      case 'A': {
        const std::string_view Rest = Format.substr(I);
        const bool Pm = P.Hour >= 12;
        if (StartsText("AM/PM", Rest)) {
          // Taking the half of the format's own "AM/PM" text keeps its case: "am/pm" at 15:00
          // gives "pm".
          Out.append(Rest.substr(Pm ? 3 : 0, 2));  // in the letter case written in the format
          I += 5;
        } else if (StartsText("A/P", Rest)) {
          Out.push_back(Rest[Pm ? 2 : 0]);
          I += 3;
        } else if (StartsText("AMPM", Rest)) {
          Out += Pm ? Settings.TimePMString : Settings.TimeAMString;
          I += 4;
        } else {
          // An A that starts no marker is copied as written.
          Out.push_back(Starter);
          ++I;
        }
        break;
      }
      case '/':
        Out.push_back(Settings.DateSeparator);
        ++I;
        break;
      case ':':
        Out.push_back(Settings.TimeSeparator);
        ++I;
        break;
      case '\'':
      case '"': {
        // Quoted text is copied without its quotes; a quote never closed runs to the end of the
        // format.
        const size_t End = Format.find(Starter, I + 1);
        const size_t Stop = End == std::string_view::npos ? Format.size() : End;
        Out.append(Format.substr(I + 1, Stop - I - 1));
        I = End == std::string_view::npos ? Format.size() : End + 1;
        break;
      }
      default:
        Out.push_back(Starter);
        ++I;
        break;
    }
  }
}

// The reading primitives: spaces are character 32 only.
struct TScanner {
  std::string_view S;
  size_t Pos = 0;

  void Blanks() {
    while (Pos < S.size() && S[Pos] == ' ') ++Pos;
  }
  // Digits are taken while the value read so far is below 1000; Length counts every digit taken.
  bool Number(int& Value, int& Length) {
    Blanks();
    size_t I = Pos;
    int N = 0;
    // Stopping once the value reaches 1000 keeps it within int: "12345" reads 1234 with Length 4
    // and leaves "5" for the caller, which then fails.
    while (I < S.size() && S[I] >= '0' && S[I] <= '9' && N < 1000) {
      N = N * 10 + (S[I] - '0');
      ++I;
    }
    if (I == Pos) return false;
    Length = static_cast<int>(I - Pos);
    Pos = I;
    Value = N;
    return true;
  }
  bool Number(int& Value) {
    int Length;
    return Number(Value, Length);
  }
  bool Char(char C) {
    Blanks();
    if (Pos < S.size() && S[Pos] == C) {
      ++Pos;
      return true;
    }
    return false;
  }
  bool Text(std::string_view Symbol) {
    // An empty symbol never matches, so an empty AM or PM setting falls through to the English
    // marker in ScanAmPm.
    if (Symbol.empty()) return false;
    Blanks();
    if (!StartsText(Symbol, S.substr(Pos))) return false;
    Pos += Symbol.size();
    return true;
  }
  bool AtEnd() const { return Pos >= S.size(); }
};

enum class TDateOrder { MDY, DMY, YMD };

TDateOrder DateOrderOf(std::string_view ShortDateFormat) {
  // The first of the letters Y, M and D decides the order; a format with none of them reads as
  // month, day, year.
  for (char C : ShortDateFormat) {
    switch (Upper(C)) {
      case 'Y':
        return TDateOrder::YMD;
      case 'M':
        return TDateOrder::MDY;
      case 'D':
        return TDateOrder::DMY;
      default:
        break;
    }
  }
  return TDateOrder::MDY;
}

// AM gives 0, PM gives 12, no marker -1.
int ScanAmPm(TScanner& Scan, const TFormatSettings& Settings) {
  if (Scan.Text(Settings.TimeAMString) || Scan.Text("AM")) return 0;
  if (Scan.Text(Settings.TimePMString) || Scan.Text("PM")) return 12;
  return -1;
}

}  // namespace

const TFormatSettings& DefaultFormatSettings() {
  // Built once on first use and shared by every caller.
  static const TFormatSettings Settings;
  return Settings;
}

bool IsLeapYear(int Year) {
  // 1900 is not a leap year, 2000 is.
  return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0);
}

int DaysInMonth(int Year, int Month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (Month < 1 || Month > 12) return 0;
  return Month == 2 && IsLeapYear(Year) ? 29 : kDays[Month - 1];
}

bool IsValidDate(int Year, int Month, int Day) {
  return Year >= 1 && Year <= 9999 && Month >= 1 && Month <= 12 && Day >= 1 &&
         Day <= DaysInMonth(Year, Month);
}

bool IsValidTime(int Hour, int Min, int Sec, int MSec) {
  return Hour >= 0 && Hour < 24 && Min >= 0 && Min < 60 && Sec >= 0 && Sec < 60 && MSec >= 0 && MSec < 1000;
}

bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Result) {
  if (!IsValidDate(Year, Month, Day)) return false;
  // 1899-12-30 gives 0 and 1970-01-01 gives 25569.
  Result = static_cast<double>(DaysFromCivil(Year, Month, Day) + kUnixDateDelta);
  return true;
}

bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Result) {
  if (!IsValidTime(Hour, Min, Sec, MSec)) return false;
  // 12:00:00.000 is 43200000 ms, which gives 0.5.
  const int64_t Total = ((static_cast<int64_t>(Hour) * 60 + Min) * 60 + Sec) * 1000 + MSec;
  Result = static_cast<double>(Total) / kMSecsPerDay;
  return true;
}

TDateTime EncodeDate(int Year, int Month, int Day) {
  TDateTime Result;
  if (!TryEncodeDate(Year, Month, Day, Result)) throw EConvertError("Invalid argument to date encode");
  return Result;
}

TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec) {
  TDateTime Result;
  if (!TryEncodeTime(Hour, Min, Sec, MSec, Result)) throw EConvertError("Invalid argument to time encode");
  return Result;
}

TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec) {
  return ComposeDateTime(EncodeDate(Year, Month, Day), EncodeTime(Hour, Min, Sec, MSec));
}

TDateTime ComposeDateTime(TDateTime Date, TDateTime Time) {
  // A negative date counts its time away from zero: date -1 with time 0.25 gives -1.25, which
  // ToStamp reads back as 1899-12-29 06:00.
  return Date < 0 ? Date - std::fabs(Time) : Date + std::fabs(Time);
}

void DecodeDate(TDateTime Value, int& Year, int& Month, int& Day) {
  const TStamp S = ToStamp(Value);
  if (!S.Valid) {
    // A value outside the supported range decodes to all zeros, which is no valid date.
    Year = Month = Day = 0;
    return;
  }
  CivilFromDays(S.Day - kUnixDateDelta, Year, Month, Day);
}

void DecodeTime(TDateTime Value, int& Hour, int& Min, int& Sec, int& MSec) {
  const TStamp S = ToStamp(Value);
  // Out of range gives 00:00:00.000.
  const int64_t T = S.Valid ? S.MSec : 0;
  Hour = static_cast<int>(T / 3600000);
  Min = static_cast<int>(T / 60000 % 60);
  Sec = static_cast<int>(T / 1000 % 60);
  MSec = static_cast<int>(T % 1000);
}

void DecodeDateTime(TDateTime Value, int& Year, int& Month, int& Day, int& Hour, int& Min, int& Sec,
                    int& MSec) {
  DecodeDate(Value, Year, Month, Day);
  DecodeTime(Value, Hour, Min, Sec, MSec);
}

int DayOfWeek(TDateTime Value) {
  const TStamp S = ToStamp(Value);
  if (!S.Valid) return 0;
  // 1899-12-30 (day 0) was a Saturday.
  int64_t W = (S.Day + 6) % 7;
  // C++ keeps the sign of a negative remainder: day -1 gives -1+7=6, a Friday.
  if (W < 0) W += 7;
  return static_cast<int>(W) + 1;
}

TDateTime Now() {
  struct timespec Ts {};
  clock_gettime(CLOCK_REALTIME, &Ts);
  struct tm Tm {};
  const time_t Secs = Ts.tv_sec;
  // When local time cannot be found or encoded, the UTC time is returned instead, without
  // milliseconds.
  if (!localtime_r(&Secs, &Tm)) return FromUnixUtc(Ts.tv_sec);
  TDateTime Date, Time;
  const int Sec = Tm.tm_sec > 59 ? 59 : Tm.tm_sec;  // a leap second reads as :59
  if (!TryEncodeDate(Tm.tm_year + 1900, Tm.tm_mon + 1, Tm.tm_mday, Date) ||
      !TryEncodeTime(Tm.tm_hour, Tm.tm_min, Sec, static_cast<int>(Ts.tv_nsec / 1000000), Time))
    return FromUnixUtc(Ts.tv_sec);
  return ComposeDateTime(Date, Time);
}

TDateTime Today() {
  // Truncation toward zero also drops the time of day before 1899-12-30, since those values carry
  // the time as a negative fraction.
  return std::trunc(Now());
}

int CurrentYear() {
  int Year, Month, Day;
  DecodeDate(Now(), Year, Month, Day);
  return Year;
}

TDateTime UnixToDateTime(int64_t UnixSeconds, bool ToLocal) {
  if (ToLocal) {
    struct tm Tm {};
    const time_t Secs = static_cast<time_t>(UnixSeconds);
    TDateTime Date, Time;
    // Only whole seconds are kept; if localtime fails or gives unencodable fields, the UTC value
    // is used.
    if (localtime_r(&Secs, &Tm) && TryEncodeDate(Tm.tm_year + 1900, Tm.tm_mon + 1, Tm.tm_mday, Date) &&
        TryEncodeTime(Tm.tm_hour, Tm.tm_min, Tm.tm_sec > 59 ? 59 : Tm.tm_sec, 0, Time))
      return ComposeDateTime(Date, Time);
  }
  return FromUnixUtc(UnixSeconds);
}

int64_t DateTimeToUnix(TDateTime Value, bool FromLocal) {
  const TStamp S = ToStamp(Value);
  if (!S.Valid) return 0;
  if (FromLocal) {
    int Year, Month, Day, Hour, Min, Sec, MSec;
    DecodeDateTime(Value, Year, Month, Day, Hour, Min, Sec, MSec);
    struct tm Tm {};
    Tm.tm_year = Year - 1900;
    Tm.tm_mon = Month - 1;
    Tm.tm_mday = Day;
    Tm.tm_hour = Hour;
    Tm.tm_min = Min;
    Tm.tm_sec = Sec;
    // With -1 mktime decides whether daylight saving time applies; milliseconds are dropped.
    Tm.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&Tm));
  }
  // Milliseconds are truncated: 25569.5 gives 43200.
  return (S.Day - kUnixDateDelta) * kSecsPerDay + S.MSec / 1000;
}

std::string FormatDateTime(std::string_view Format, TDateTime Value, const TFormatSettings& Settings) {
  TParts P;
  DecodeDateTime(Value, P.Year, P.Month, P.Day, P.Hour, P.Min, P.Sec, P.MSec);
  P.DayOfWeek = DayOfWeek(Value);
  P.HasTime = P.Hour != 0 || P.Min != 0 || P.Sec != 0 || P.MSec != 0;
  std::string Out;
  Out.reserve(Format.size() + 16);
  FormatInto(Out, Format, P, Settings, 0);
  return Out;
}

bool TryStrToDate(std::string_view Text, TDateTime& Result, const TFormatSettings& Settings) {
  TScanner Scan{Text};
  int N1, N2, N3, L1, L2, L3;
  // Two numbers with a separator are required; a third is optional.
  if (!Scan.Number(N1, L1) || !Scan.Char(Settings.DateSeparator) || !Scan.Number(N2, L2)) return false;
  const TDateOrder Order = DateOrderOf(Settings.ShortDateFormat);
  int Year, Month, Day;
  if (Scan.Char(Settings.DateSeparator)) {
    if (!Scan.Number(N3, L3)) return false;
    int YearLength;
    switch (Order) {
      case TDateOrder::YMD:
        Year = N1, YearLength = L1, Month = N2, Day = N3;
        break;
      case TDateOrder::DMY:
        Year = N3, YearLength = L3, Month = N2, Day = N1;
        break;
      default:
        Year = N3, YearLength = L3, Month = N1, Day = N2;
        break;
    }
    // The digit count decides, not the value: "05" is windowed, "0005" is year 5. With the year
    // 2025 and a window of 50, CenturyBase is 1975, so "30" gives 2030 and "80" gives 1980; with a
    // window of 0 every two-digit year falls in the current century.
    if (YearLength <= 2) {
      const int CenturyBase = CurrentYear() - Settings.TwoDigitYearCenturyWindow;
      Year += CenturyBase / 100 * 100;
      if (Settings.TwoDigitYearCenturyWindow > 0 && Year < CenturyBase) Year += 100;
    }
    // A trailing separator is accepted: "1/2/2024/" reads as a date.
    Scan.Char(Settings.DateSeparator);
  } else {
    // With two numbers the year is the current one, and a year-first order reads them as month and
    // day.
    Year = CurrentYear();
    if (Order == TDateOrder::DMY)
      Day = N1, Month = N2;
    else
      Month = N1, Day = N2;
  }
  Scan.Blanks();
  TDateTime Date;
  if (!Scan.AtEnd() || !TryEncodeDate(Year, Month, Day, Date)) return false;
  Result = Date;
  return true;
}

bool TryStrToTime(std::string_view Text, TDateTime& Result, const TFormatSettings& Settings) {
  TScanner Scan{Text};
  // The marker may come before the time or after it.
  int BaseHour = ScanAmPm(Scan, Settings);
  if (BaseHour >= 0) Scan.Blanks();
  int Hour, Min = 0, Sec = 0, MSec = 0;
  if (!Scan.Number(Hour)) return false;
  if (Scan.Char(Settings.TimeSeparator)) {
    if (!Scan.Number(Min)) return false;
    if (Scan.Char(Settings.TimeSeparator)) {
      if (!Scan.Number(Sec)) return false;
      // The digits after the decimal separator are taken as milliseconds unscaled: "1:2:3.5" gives
      // 5 ms, not 500.
      if (Scan.Char(Settings.DecimalSeparator) && !Scan.Number(MSec)) return false;
    }
  }
  if (BaseHour < 0) BaseHour = ScanAmPm(Scan, Settings);
  if (BaseHour >= 0) {
    // With a marker the hour must be 1 to 12: 12 AM gives 0, 12 PM gives 12 and 1 PM gives 13.
    if (Hour == 0 || Hour > 12) return false;
    if (Hour == 12) Hour = 0;
    Hour += BaseHour;
  }
  Scan.Blanks();
  TDateTime Time;
  if (!Scan.AtEnd() || !TryEncodeTime(Hour, Min, Sec, MSec, Time)) return false;
  Result = Time;
  return true;
}
