#pragma once
// Our serializer for pugixml documents. Records go to disk and on the wire in one fixed form, so
// every byte is ours, not pugixml's: BOM, `<?xml version="1.0" encoding="utf-8" standalone="yes"?>`
// (the document's declaration node, attributes in order), no white space added, empty elements as
// "<a/>", attributes in insertion order, and the escapes below. Never change the bytes written.
//
//   text:       & < > as &amp; &lt; &gt;; quotes and tabs unchanged; CR LF, CR, LF as the line break
//   attributes: & < > " as &amp; &lt; &gt; &quot;; ' unchanged; tab as &#9;; CR LF, CR, LF as &#xA;
//
// A write fails as a whole (false, nothing appended) on a character XML cannot carry (U+0000-U+0008,
// U+000B, U+000C, U+000E-U+001F, U+FFFE, U+FFFF), on bytes that are not well-formed UTF-8, on a name
// that is not an XML name, and on a node that cannot be written as it is (a comment holding "--", a
// processing instruction holding "?>", a document type node). Stateless; any thread.

#include <string>
#include <string_view>

#include <pugixml.hpp>

// The line break written for line breaks inside text and attribute values.
enum class TXmlWriterLineBreak {
  LF,           // every CR LF, lone CR and lone LF becomes LF (attributes: &#xA;)
  CR,           // ... becomes CR (attributes: &#xD;)
  CRLF,         // ... becomes CR LF (attributes: &#xD;&#xA;)
  DoNotProcess  // kept as it is (attributes: each CR as &#xD;, each LF as &#xA;)
};

// The layout. Elements holding text are always written inline, so no layout changes a value.
enum class TXmlWriterIndent {
  None,   // everything on one line
  Flat,   // the declaration and every element that holds only elements on lines of their own
  Indent  // as Flat, each line indented by two blanks per level
};

struct TXmlWriterOptions {
  TXmlWriterLineBreak LineBreak = TXmlWriterLineBreak::LF;
  TXmlWriterIndent Indent = TXmlWriterIndent::None;
  bool WriteBOM = true;  // EF BB BF first
};

class TXmlWriter {
 public:
  TXmlWriter() = delete;

  // Appends the document's bytes to Out; false, and Out unchanged, when it cannot be written.
  static bool WriteDocument(const pugi::xml_document& Doc, std::string& Out,
                            const TXmlWriterOptions& Options = {});

  // The escapes above for writers that produce a document as they go, without a tree: append Text
  // as element text, or Value as an attribute value, with LineBreak's line breaks. False, and Out
  // unchanged, on a character that XML cannot carry or on bytes that are not well-formed UTF-8.
  static bool AppendText(std::string& Out, std::string_view Text,
                         TXmlWriterLineBreak LineBreak = TXmlWriterLineBreak::LF);
  static bool AppendAttributeValue(std::string& Out, std::string_view Value,
                                   TXmlWriterLineBreak LineBreak = TXmlWriterLineBreak::LF);

  // An XML 1.0 Name (fifth edition): not empty, a name-start character, then name characters.
  static bool IsName(std::string_view Name);
  // Well-formed UTF-8 without a character that XML cannot carry.
  static bool IsAllowedText(std::string_view Text);
};
