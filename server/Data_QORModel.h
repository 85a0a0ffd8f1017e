#pragma once
// TQORModel: the QOR server models; TQORModelHelper: their stored texts (the "model" attribute of
// the discovery reply, on the wire: never change them), display texts and player counts.

#include <cstdint>
#include <string>
#include <string_view>

enum class TQORModel : uint8_t {
  qmUnknown,
  qmTRV,
  qmLark,
  qmELX,
  qmWren,
  qmQOR1,
  qmQOR2,
  qmQOR3,
  qmTRV2,
  qmFinch
};

class TQORModelHelper {
 public:
  TQORModelHelper() = delete;

  // "Unknown", "TRV", "Lark", "ELX", "Wren", "QOR1", "QOR2", "QOR3", "TRV2", "Finch".
  static std::string ToString(TQORModel Model);
  // By keys found in the trimmed, upper-cased text, first key wins: TRV (TRV2 with a "2"), LARK,
  // ELX, WREN, QOR (1, else 2, else 3, else QOR1), FINCH; qmUnknown without any.
  static TQORModel FromString(std::string_view Model);
  // As ToString, with a blank before the number ("QOR 1", "TRV 2").
  static std::string ToPrettyString(TQORModel Model);
  static int PlayerCount(TQORModel Model);
};
