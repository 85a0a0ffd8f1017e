/*
 * Splits off the leading field of a text at a delimiter; the string overload runs the view
 * overload, then trims S in place.
 */
#include "foundation/Zyn_StrUtils.h"

std::string_view PopStr(std::string_view& S, std::string_view Delimiter) {
  const size_t Pos = Delimiter.empty() ? std::string_view::npos : S.find(Delimiter);
  const std::string_view Field = S.substr(0, Pos);
  S = Pos == std::string_view::npos ? std::string_view() : S.substr(Pos + Delimiter.size());
  return Field;
}

std::string PopStr(std::string& S, std::string_view Delimiter) {
  std::string_view Rest = S;
  std::string Field(PopStr(Rest, Delimiter));
  // Rest is a suffix of S, so erasing the size difference removes the field and its delimiter
  // together.
  S.erase(0, S.size() - Rest.size());
  return Field;
}
