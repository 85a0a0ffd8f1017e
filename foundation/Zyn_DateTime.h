#pragma once
// The two fixed, locale-free date-time text forms that records store: the display form
// "yyyy/mm/dd - h:nn:ss AM" and the millisecond form "yyyy/mm/dd - hh:nn:ss.zzz". On disk and on
// the wire: never change them. Readers never raise; bad text yields DefaultValue.

#include <string>
#include <string_view>

#include "platform/DateTime.h"

class TDateTimeTool {
 public:
  TDateTimeTool() = delete;

  static std::string DateTime_ToString(TDateTime Value);
  static TDateTime DateTime_FromString(std::string_view Value, TDateTime DefaultValue);
  static std::string Date_ToString(TDateTime Value);
  static TDateTime Date_FromString(std::string_view Value, TDateTime DefaultValue);
  static std::string Time_ToString(TDateTime Value);
  static TDateTime Time_FromString(std::string_view Value, TDateTime DefaultValue);

  static std::string DateTimeZ_ToString(TDateTime Value);
  static TDateTime DateTimeZ_FromString(std::string_view Value, TDateTime DefaultValue);
  static std::string DateZ_ToString(TDateTime Value);
  static TDateTime DateZ_FromString(std::string_view Value, TDateTime DefaultValue);
  static std::string TimeZ_ToString(TDateTime Value);
  static TDateTime TimeZ_FromString(std::string_view Value, TDateTime DefaultValue);
};

// The unit's two settings records, filled before main() runs and never changed afterwards.
const TFormatSettings& DisplayFormat();
const TFormatSettings& ZFormat();
