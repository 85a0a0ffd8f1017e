/*
 * Both mappings are built as chains of whole-string replacements, each over the previous one's
 * output; Unescape passes true so that every entity matches in any letter case, and "%" is written
 * as the numeric reference &#37;.
 */
#include "foundation/Zyn_XmlCoder.h"

#include "platform/Strings.h"

std::string TXmlCoder::Escape(std::string_view AString) {
  std::string Result = StringReplaceAll(AString, "&", "&amp;");
  Result = StringReplaceAll(Result, ">", "&gt;");
  Result = StringReplaceAll(Result, "<", "&lt;");
  Result = StringReplaceAll(Result, "%", "&#37;");
  Result = StringReplaceAll(Result, "\"", "&quot;");
  return StringReplaceAll(Result, "'", "&apos;");
}

std::string TXmlCoder::Unescape(std::string_view AString) {
  std::string Result = StringReplaceAll(AString, "&gt;", ">", true);
  Result = StringReplaceAll(Result, "&lt;", "<", true);
  Result = StringReplaceAll(Result, "&#37;", "%", true);
  Result = StringReplaceAll(Result, "&quot;", "\"", true);
  Result = StringReplaceAll(Result, "&apos;", "'", true);
  return StringReplaceAll(Result, "&amp;", "&", true);
}
