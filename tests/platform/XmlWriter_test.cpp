/*
 * Tests TXmlWriter, which serialises a pugixml document to a string and also appends escaped text
 * or attribute values on their own. TDoc builds a small document with a declaration and root "r".
 * Its Write expects success, and its Fails checks that a refused document leaves the output string
 * untouched. The cases pin the exact bytes of the one-line form, the escapes and line-break
 * handling for text and attributes, and the refusal of characters, names and structures that would
 * not be well-formed XML. They also cover other node kinds, indentation, and a round trip through
 * the pugixml parser.
 */
#include "platform/XmlWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

const std::string kBOM = "\xEF\xBB\xBF";
const std::string kDecl = R"(<?xml version="1.0" encoding="utf-8" standalone="yes"?>)";

// A document with the usual declaration and a root element "r".
struct TDoc {
  // Doc owns every node; Root is the handle of element "r" and is valid only while Doc lives.
  pugi::xml_document Doc;
  pugi::xml_node Root;
  explicit TDoc(bool Declaration = true) {
    if (Declaration) {
      pugi::xml_node D = Doc.append_child(pugi::node_declaration);
      D.append_attribute("version") = "1.0";
      D.append_attribute("encoding") = "utf-8";
      D.append_attribute("standalone") = "yes";
    }
    Root = Doc.append_child("r");
  }
  std::string Write(const TXmlWriterOptions& Options = {}) const {
    std::string Out;
    // Write asserts success, so it is meant only for documents the writer accepts.
    EXPECT_TRUE(TXmlWriter::WriteDocument(Doc, Out, Options));
    return Out;
  }
  bool Fails() const {
    // The sentinel "kept" shows whether a failed write appended anything; on success the content
    // is not checked here.
    std::string Out = "kept";
    const bool Ok = TXmlWriter::WriteDocument(Doc, Out, {});
    if (!Ok) {
      EXPECT_EQ(Out, "kept");  // nothing appended on failure
    }
    return !Ok;
  }
};

TEST(XmlWriter, WritesTheOneLineFormByteForByte) {
  TDoc D;
  pugi::xml_node Rec = D.Root.append_child("rec");
  Rec.append_attribute("b") = "2";
  Rec.append_attribute("a") = "1";
  Rec.append_child("empty");
  Rec.append_child("text").append_child(pugi::node_pcdata).set_value("v");
  Rec.append_child("blank").append_child(pugi::node_pcdata).set_value("");
  // Attributes keep insertion order (b before a), childless elements and one holding an empty text
  // node are written self-closing, and nothing separates the declaration from the root.
  EXPECT_EQ(D.Write(), kBOM + kDecl + R"(<r><rec b="2" a="1"><empty/><text>v</text><blank/></rec></r>)");

  TXmlWriterOptions NoBOM;
  NoBOM.WriteBOM = false;
  // With WriteBOM off, the output starts directly with the declaration.
  EXPECT_EQ(D.Write(NoBOM).substr(0, 5), "<?xml");
}

struct TEscapeCase {
  const char* Name;
  std::string_view Value;
  std::string_view Text;       // as element text
  std::string_view Attribute;  // as attribute value
};

// Text and attributes differ: quotes, tabs and line breaks become character references only in
// attributes, CR and CRLF both become LF in either, and an existing reference is escaped again as
// plain text.
const TEscapeCase kEscapes[] = {
    {"markup", "a&b<c>d", "a&amp;b&lt;c&gt;d", "a&amp;b&lt;c&gt;d"},
    {"quotes", R"(say "hi" 'x')", R"(say "hi" 'x')", R"(say &quot;hi&quot; 'x')"},
    {"tab", "a\tb", "a\tb", "a&#9;b"},
    {"lf", "a\nb", "a\nb", "a&#xA;b"},
    {"crlf", "a\r\nb", "a\nb", "a&#xA;b"},
    {"lone cr", "a\rb", "a\nb", "a&#xA;b"},
    {"cr cr lf", "\r\r\n", "\n\n", "&#xA;&#xA;"},
    {"non-ascii", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5\xEF\xBF\xBD",
     "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5\xEF\xBF\xBD", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5\xEF\xBF\xBD"},
    {"references stay text", "&amp;", "&amp;amp;", "&amp;amp;"},
};

TEST(XmlWriter, EscapesTextAndAttributes) {
  for (const auto& C : kEscapes) {
    SCOPED_TRACE(C.Name);
    TDoc D(false);
    const std::string Value(C.Value);
    D.Root.append_child(pugi::node_pcdata).set_value(Value.c_str());
    D.Root.append_attribute("a") = Value.c_str();
    // The attribute is written before the text because attributes belong to the start tag.
    EXPECT_EQ(D.Write(), kBOM + "<r a=\"" + std::string(C.Attribute) + "\">" + std::string(C.Text) + "</r>");
    // The same escapes for documents written without a tree.
    std::string Text = "<t>", Attribute = "a=\"";
    // AppendText and AppendAttributeValue append to what the string already holds and return true
    // on success, as the "<t>" prefix shows.
    EXPECT_TRUE(TXmlWriter::AppendText(Text, C.Value));
    EXPECT_TRUE(TXmlWriter::AppendAttributeValue(Attribute, C.Value));
    EXPECT_EQ(Text, "<t>" + std::string(C.Text));
    EXPECT_EQ(Attribute, "a=\"" + std::string(C.Attribute));
  }
}

struct TLineBreakCase {
  TXmlWriterLineBreak Kind;
  std::string_view Text;
  std::string_view Attribute;
};

TEST(XmlWriter, WritesEachLineBreakKind) {
  // The input mixes CRLF, CR and LF; each kind rewrites all three to one break, and DoNotProcess
  // keeps them as given. In attributes every CR and LF becomes a reference so a parser's
  // normalisation cannot change them.
  const TLineBreakCase Cases[] = {
      {TXmlWriterLineBreak::LF, "1\n2\n3\n4", "1&#xA;2&#xA;3&#xA;4"},
      {TXmlWriterLineBreak::CR, "1\r2\r3\r4", "1&#xD;2&#xD;3&#xD;4"},
      {TXmlWriterLineBreak::CRLF, "1\r\n2\r\n3\r\n4", "1&#xD;&#xA;2&#xD;&#xA;3&#xD;&#xA;4"},
      {TXmlWriterLineBreak::DoNotProcess, "1\r\n2\r3\n4", "1&#xD;&#xA;2&#xD;3&#xA;4"},
  };
  for (const auto& C : Cases) {
    TDoc D(false);
    D.Root.append_child(pugi::node_pcdata).set_value("1\r\n2\r3\n4");
    D.Root.append_attribute("a") = "1\r\n2\r3\n4";
    TXmlWriterOptions O;
    O.LineBreak = C.Kind;
    O.WriteBOM = false;
    EXPECT_EQ(D.Write(O), "<r a=\"" + std::string(C.Attribute) + "\">" + std::string(C.Text) + "</r>");
    std::string Text, Attribute;
    EXPECT_TRUE(TXmlWriter::AppendText(Text, "1\r\n2\r3\n4", C.Kind));
    EXPECT_TRUE(TXmlWriter::AppendAttributeValue(Attribute, "1\r\n2\r3\n4", C.Kind));
    EXPECT_EQ(Text, C.Text);
    EXPECT_EQ(Attribute, C.Attribute);
  }
}

TEST(XmlWriter, RefusesCharactersXmlCannotCarry) {
  const std::string_view Refused[] = {
      "\x01", "\x08",          "\x0B",         "\x0C",     "\x0E",
      "\x1F", "a\xEF\xBF\xBE", "\xEF\xBF\xBF",  // control, U+FFFE/U+FFFF
      "\xFF", "\xC0\x80",      "\xED\xA0\x80", "\xE2\x82", "\xF4\x90\x80\x80",
      "\x80",  // not UTF-8
  };
  for (std::string_view Bad : Refused) {
    SCOPED_TRACE(testing::PrintToString(std::string(Bad)));
    // Prefixed with "ok" so the refused bytes follow valid text; the whole value is refused, not
    // just a leading character.
    const std::string Value = "ok" + std::string(Bad);
    EXPECT_FALSE(TXmlWriter::IsAllowedText(Value));
    TDoc InText;
    InText.Root.append_child(pugi::node_pcdata).set_value(Value.c_str());
    EXPECT_TRUE(InText.Fails());
    TDoc InAttribute;
    InAttribute.Root.append_attribute("a") = Value.c_str();
    EXPECT_TRUE(InAttribute.Fails());
    std::string Out = "kept";
    EXPECT_FALSE(TXmlWriter::AppendText(Out, Value));
    EXPECT_FALSE(TXmlWriter::AppendAttributeValue(Out, Value));
    // Both refused appends left Out exactly as it was.
    EXPECT_EQ(Out, "kept");
  }
  // Tab, CR, LF and space are the control characters allowed, alongside the listed multi-byte
  // sequences.
  EXPECT_TRUE(TXmlWriter::IsAllowedText("\t\r\n \xEF\xBF\xBD\xF0\x9F\x8E\xB5"));
}

TEST(XmlWriter, RefusesNamesThatAreNotXmlNames) {
  const std::string_view Good[] = {"a", "_x", "ns:a", "a-b.c1", "\xC3\xA9t\xC3\xA9", "A\xC2\xB7"};
  const std::string_view Bad[] = {"", "1a", "a b", "-a", ".a", "a\x01", "\xC2\xB7x", "a>", "\xFF"};
  for (std::string_view Name : Good) {
    EXPECT_TRUE(TXmlWriter::IsName(Name)) << Name;
    TDoc D;
    // The same string serves as both element name and attribute name, so one document checks both
    // positions.
    D.Root.append_child(std::string(Name).c_str()).append_attribute(std::string(Name).c_str()) = "v";
    EXPECT_FALSE(D.Fails()) << Name;
  }
  for (std::string_view Name : Bad) {
    EXPECT_FALSE(TXmlWriter::IsName(Name)) << Name;
    TDoc AsElement;
    AsElement.Root.append_child(std::string(Name).c_str());
    EXPECT_TRUE(AsElement.Fails()) << Name;
    TDoc AsAttribute;
    AsAttribute.Root.append_attribute(std::string(Name).c_str()) = "v";
    EXPECT_TRUE(AsAttribute.Fails()) << Name;
  }
}

TEST(XmlWriter, RefusesDocumentsThatWouldNotBeWellFormed) {
  {
    TDoc TwoAttributes;
    TwoAttributes.Root.append_attribute("a") = "1";
    // pugixml appends a second attribute with the same name, which the writer must refuse.
    TwoAttributes.Root.append_attribute("a") = "2";
    EXPECT_TRUE(TwoAttributes.Fails());
  }
  {
    TDoc TwoRoots;
    // A second top-level element beside "r" gives two roots.
    TwoRoots.Doc.append_child("s");
    EXPECT_TRUE(TwoRoots.Fails());
  }
  {
    pugi::xml_document NoRoot;
    std::string Out;
    // A document with no element at all is refused too.
    EXPECT_FALSE(TXmlWriter::WriteDocument(NoRoot, Out));
  }
  {
    TDoc BadComment;
    // A comment whose value contains "--" cannot be written as a comment.
    BadComment.Root.append_child(pugi::node_comment).set_value("a--b");
    EXPECT_TRUE(BadComment.Fails());
  }
  {
    TDoc BadPI;
    // A processing instruction whose value contains "?>" would end early.
    BadPI.Root.append_child(pugi::node_pi).set_value("x?>");
    EXPECT_TRUE(BadPI.Fails());
  }
  {
    TDoc TextOutsideRoot;
    TextOutsideRoot.Doc.append_child(pugi::node_pcdata).set_value("x");
    EXPECT_TRUE(TextOutsideRoot.Fails());
  }
}

TEST(XmlWriter, WritesOtherNodeKinds) {
  TDoc D(false);
  D.Root.append_child(pugi::node_comment).set_value(" c ");
  // A CDATA value containing "]]>" is split across two sections: "a]]" closes the first with
  // "]]>", then ">b<" goes into a second section.
  D.Root.append_child(pugi::node_cdata).set_value("a]]>b<");
  pugi::xml_node PI = D.Root.append_child(pugi::node_pi);
  PI.set_name("go");
  PI.set_value("now");
  TXmlWriterOptions O;
  O.WriteBOM = false;
  // The comment value keeps its spaces and the PI is written as name, space, value.
  EXPECT_EQ(D.Write(O), "<r><!-- c --><![CDATA[a]]]]><![CDATA[>b<]]><?go now?></r>");
}

TEST(XmlWriter, IndentsOnlyElementOnlyContent) {
  TDoc D;
  pugi::xml_node A = D.Root.append_child("a");
  A.append_child("b").append_child(pugi::node_pcdata).set_value("t");
  A.append_child("c");
  TXmlWriterOptions O;
  O.WriteBOM = false;
  O.Indent = TXmlWriterIndent::Indent;
  // Indent writes two spaces per level, a line break before each element, no trailing break, and
  // keeps <b>t</b> on one line because b holds text.
  EXPECT_EQ(D.Write(O), kDecl + "\n<r>\n  <a>\n    <b>t</b>\n    <c/>\n  </a>\n</r>");
  O.Indent = TXmlWriterIndent::Flat;
  O.LineBreak = TXmlWriterLineBreak::CRLF;
  // Flat puts each element on its own line without indentation, here with CRLF breaks.
  EXPECT_EQ(D.Write(O), kDecl + "\r\n<r>\r\n<a>\r\n<b>t</b>\r\n<c/>\r\n</a>\r\n</r>");
}

TEST(XmlWriter, WrittenDocumentsParseBackToTheSameValues) {
  TDoc D;
  // The value mixes markup characters, both quotes, a tab, a newline and edge spaces, all of which
  // must survive escaping unchanged.
  const char* Value = " a&<>\"'\tb\nc ";
  D.Root.append_attribute("v") = Value;
  D.Root.append_child("t").append_child(pugi::node_pcdata).set_value(Value);
  const std::string Bytes = D.Write();
  pugi::xml_document Back;
  // pugixml parses the written bytes as UTF-8 with default options; attribute and text must read
  // back as the original value.
  ASSERT_TRUE(Back.load_buffer(Bytes.data(), Bytes.size(), pugi::parse_default, pugi::encoding_utf8));
  EXPECT_STREQ(Back.document_element().attribute("v").value(), Value);
  EXPECT_STREQ(Back.document_element().child("t").text().get(), Value);
}

}  // namespace
