#pragma once
// XML entity escaping for text that is written into XML by hand (the property-list export). The six
// pairs: & &amp;  > &gt;  < &lt;  % &#37;  " &quot;  ' &apos;. Stateless; any thread.

#include <string>
#include <string_view>

class TXmlCoder {
 public:
  TXmlCoder() = delete;

  // Replaces the six characters by their entities (the ampersand first, so that nothing is escaped
  // twice within one call).
  static std::string Escape(std::string_view AString);
  // Replaces the six entities, in any letter case, by their characters; &amp; goes last, so an
  // escaped entity is unescaped one level only (&amp;lt; gives &lt;). No other reference is read.
  static std::string Unescape(std::string_view AString);
};
