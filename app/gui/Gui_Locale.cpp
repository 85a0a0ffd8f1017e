#include "app/gui/Gui_Locale.h"

#include <QLocale>
#include <QString>

#include "app/gui/Gui_Text.h"

namespace {

// The character that follows the hours in the locale's short time format (":" in most locales,
// "." in some); ":" when the format shows none.
char TimeSeparatorOf(const QLocale& Locale) {
  const QString Format = Locale.timeFormat(QLocale::ShortFormat);
  for (qsizetype i = 0; i + 1 < Format.size(); ++i) {
    const QChar C = Format[i];
    if ((C == 'h' || C == 'H') && Format[i + 1] != C) {
      const QChar Next = Format[i + 1];
      if (Next.unicode() < 0x80 && Next.isPunct()) return static_cast<char>(Next.unicode());
      return ':';
    }
  }
  return ':';
}

TFormatSettings Build() {
  TFormatSettings Settings = DefaultFormatSettings();
  const QLocale Locale = QLocale::system();
  Settings.TimeSeparator = TimeSeparatorOf(Locale);
  for (int Month = 1; Month <= 12; ++Month) {
    const QString Name = Locale.monthName(Month, QLocale::ShortFormat);
    if (!Name.isEmpty()) Settings.ShortMonthNames[static_cast<size_t>(Month - 1)] = StdStr(Name);
  }
  return Settings;
}

}  // namespace

const TFormatSettings& LocaleFormatSettings() {
  static const TFormatSettings Settings = Build();
  return Settings;
}
