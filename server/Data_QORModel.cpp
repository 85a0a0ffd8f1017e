/*
 * Maps each model to its stored text, display text and player count through one table indexed by
 * the enumeration's value. It also parses free text back to a model by looking for keywords.
 */
#include "server/Data_QORModel.h"

#include <array>

#include "platform/Strings.h"

namespace {

struct TModelInfo {
  const char* Stored;
  const char* Pretty;
  int Players;
};

constexpr std::array<TModelInfo, 10> kModels = {{
    {"Unknown", "Unknown", 1},
    {"TRV", "TRV", 6},
    {"Lark", "Lark", 1},
    {"ELX", "ELX", 1},
    {"Wren", "Wren", 2},
    {"QOR1", "QOR 1", 3},
    {"QOR2", "QOR 2", 3},
    {"QOR3", "QOR 3", 4},
    {"TRV2", "TRV 2", 4},
    {"Finch", "Finch", 4},
}};

const TModelInfo& Info(TQORModel Model) {
  const size_t I = static_cast<size_t>(Model);
  // Values beyond the table fall back to the Unknown entry ("Unknown", 1 player).
  return I < kModels.size() ? kModels[I] : kModels[0];
}

}  // namespace

std::string TQORModelHelper::ToString(TQORModel Model) {
  return Info(Model).Stored;
}

std::string TQORModelHelper::ToPrettyString(TQORModel Model) {
  return Info(Model).Pretty;
}

int TQORModelHelper::PlayerCount(TQORModel Model) {
  return Info(Model).Players;
}

TQORModel TQORModelHelper::FromString(std::string_view Model) {
  const std::string S = UpperCase(Trim(Model));
  const auto Has = [&S](std::string_view Key) { return S.find(Key) != std::string::npos; };
  // TRV is tested before the QOR keys, and a "2" anywhere picks TRV2: " trv 2 " trims and
  // upper-cases to "TRV 2", giving qmTRV2.
  if (Has("TRV")) return Has("2") ? TQORModel::qmTRV2 : TQORModel::qmTRV;
  if (Has("LARK")) return TQORModel::qmLark;
  if (Has("ELX")) return TQORModel::qmELX;
  if (Has("WREN")) return TQORModel::qmWren;
  // Each stored text reads back as its own model. "QOR3" has no 1 or 2, so it reaches the "3"
  // test, while a bare "QOR" gives qmQOR1.
  if (Has("QOR")) {
    if (Has("1")) return TQORModel::qmQOR1;
    if (Has("2")) return TQORModel::qmQOR2;
    if (Has("3")) return TQORModel::qmQOR3;
    return TQORModel::qmQOR1;
  }
  if (Has("FINCH")) return TQORModel::qmFinch;
  return TQORModel::qmUnknown;
}
