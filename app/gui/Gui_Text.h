#pragma once
// Text at the edge of the Qt layer: the core's UTF-8 std::string to QString and back.

#include <QString>
#include <string>
#include <string_view>

inline QString QStr(std::string_view Text) {
  return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

inline std::string StdStr(const QString& Text) {
  return Text.toStdString();
}
