#include "foundation/Zyn_StrUtils.h"

std::string PopStr(std::string& S, std::string_view Delimiter) {
  const size_t Pos = Delimiter.empty() ? std::string::npos : S.find(Delimiter);
  std::string Field;
  if (Pos == std::string::npos) {
    Field.swap(S);
  } else {
    Field = S.substr(0, Pos);
    S.erase(0, Pos + Delimiter.size());
  }
  return Field;
}
