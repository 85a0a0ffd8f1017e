/*
 * Checks TDOX_Base, the base of records that save themselves as an XML document and load back from
 * one, using records whose WriteToNode and ReadFromNode call the base's static typed accessors for
 * attributes and child elements. Saving wraps the record's element in a root element named by the
 * caller. A save yields an empty string or false when any name, character or the record's own
 * writing is refused. Loading takes the record's element from among the direct children of the
 * first root and reports through LastLoadResult why it read nothing. Further checks cover the text
 * forms the typed accessors accept and write, and file saves through links, locks, special files
 * and missing folders.
 */
#include "foundation/Zyn_XML_DataObject_Base.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "foundation/Zyn_DateTime.h"
#include "platform/Exception.h"
#include "platform/Streams.h"
#include "support/SpecialFiles.h"
#include "support/TempDir.h"
#include "support/TestRecord.h"

namespace {

using qortest::TTestChild;
using qortest::TTestRecord;

// Every successful save starts with these three bytes followed by the declaration, so expected
// documents are built as kBOM + kDecl + body.
const std::string kBOM = "\xEF\xBB\xBF";
const std::string kDecl = R"(<?xml version="1.0" encoding="utf-8" standalone="yes"?>)";

// A record whose element content is whatever the test writes.
class TProbe final : public TDOX_Base {
 public:
  // The constructor runs CreateInternal and then Initialize before any test sets OnWrite or
  // OnRead. The element name defaults to probe, which the save checks expect as <probe/>.
  explicit TProbe(std::string Name = "probe") : TDOX_Base(std::move(Name)) {
    CreateInternal();
    Initialize();
  }
  // With no OnWrite the element gets no content and is written in its short form.
  void WriteToNode(TXmlNode ANode) override {
    if (OnWrite) OnWrite(ANode);
  }
  // The base part is read first. The node is then kept in Read and handed to OnRead. An exception
  // from OnRead makes the whole load fail with ReadFailed.
  void ReadFromNode(TXmlNode ANode) override {
    TDOX_Base::ReadFromNode(ANode);
    Read = ANode;
    if (OnRead) OnRead(ANode);
  }
  std::function<void(TXmlNode)> OnWrite, OnRead;
  TXmlNode Read;
};

// FStamp is compared only to within 1/86400, one second when a unit is a day, which is how the
// date checks below measure seconds.
void ExpectSameFields(const TTestRecord& A, const TTestRecord& B) {
  EXPECT_EQ(A.FId, B.FId);
  EXPECT_EQ(A.FName, B.FName);
  EXPECT_EQ(A.FEnabled, B.FEnabled);
  EXPECT_EQ(A.FCount, B.FCount);
  EXPECT_EQ(A.FSize, B.FSize);
  EXPECT_EQ(A.FRatio, B.FRatio);
  EXPECT_NEAR(A.FStamp, B.FStamp, 1.0 / 86400);
  EXPECT_EQ(A.FChild->FValue, B.FChild->FValue);
}

// ---- Construction and copying ------------------------------------------------------------------

class TNoName final : public TDOX_Base {
 public:
  // The defaulted constructor reaches the base's parameterless constructor, which throws the
  // Exception checked below.
  TNoName() = default;
};

TEST(DataObject, ParameterlessConstructorRefuses) {
  try {
    TNoName R;
    FAIL() << "constructed";
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "Do NOT use the Parameterless constructor!");
  }
}

TEST(DataObject, ConstructionRunsTheRecordsDefaults) {
  TTestRecord R;
  EXPECT_EQ(R.NodeName(), "record");
  EXPECT_EQ(R.FName, "default");
  EXPECT_EQ(R.FChild->FValue, "none");
  EXPECT_EQ(R.LineBreak(), TXmlLineBreak::lbLF);
  EXPECT_EQ(R.IndentType(), TXmlIndentType::itNone);
  EXPECT_TRUE(R.WriteBOM());
  EXPECT_EQ(R.WriteCodePage(), 65001);
}

// Copy construction copies the fields, the BOM flag and the code page. Line break and indent kind
// return to LF and none.
TEST(DataObject, DuplicateCopiesFieldsButResetsLayoutKinds) {
  TTestRecord Source;
  Source.SetAll();
  Source.SetLineBreak(TXmlLineBreak::lbCRLF);
  Source.SetIndentType(TXmlIndentType::itIndent);
  Source.SetWriteBOM(false);
  Source.SetWriteCodePage(1252);
  TTestRecord Copy(Source);
  ExpectSameFields(Copy, Source);
  EXPECT_EQ(Copy.LineBreak(), TXmlLineBreak::lbLF);
  EXPECT_EQ(Copy.IndentType(), TXmlIndentType::itNone);
  EXPECT_FALSE(Copy.WriteBOM());
  EXPECT_EQ(Copy.WriteCodePage(), 1252);

  Copy.Duplicate(nullptr);  // only the defaults
  ExpectSameFields(Copy, TTestRecord());
  TProbe Other("other");
  Copy.SetAll();
  Copy.Duplicate(&Other);  // another record class: the base part only
  // FName reads default after SetAll. So the record's own fields were reset to their defaults, and
  // only the element name came from the other record.
  EXPECT_EQ(Copy.NodeName(), "other");
  EXPECT_EQ(Copy.FName, "default");
}

// ---- The document as written ---------------------------------------------------------------------

TEST(DataObject, WritesTheDocumentFormByteForByte) {
  TProbe P;
  P.OnWrite = [](TXmlNode N) {
    TDOX_Base::Attribute_Write_AsString(N, "b", "1");
    TDOX_Base::Attribute_Write_AsInteger(N, "a", 2);
    TDOX_Base::Attribute_Write_AsString(N, "b", "3");    // replaced in place
    TDOX_Base::ChildNode_Write_AsString(N, "s", "   ");  // trimmed to nothing: short form
    TDOX_Base::ChildNode_Write_AsString(N, "t", " x ");
    TDOX_Base::ChildNode_Write_AsBoolean(N, "f", false);
  };
  // The document is a single line with no whitespace between elements. Attribute b keeps its first
  // position although it was rewritten after a.
  EXPECT_EQ(P.SaveTo_String("Doc"),
            kBOM + kDecl + R"(<Doc><probe b="3" a="2"><s/><t>x</t><f>false</f></probe></Doc>)");
  TProbe Empty;
  // A record that writes nothing still gets its element, in short form.
  EXPECT_EQ(Empty.SaveTo_String("Doc"), kBOM + kDecl + "<Doc><probe/></Doc>");
}

TEST(DataObject, RootNameRules) {
  const struct {
    const char* DocumentName;
    const char* Root;  // nullptr: the save fails
  } Cases[] = {
      {"", "Configuration"},
      {"   ", "Configuration"},
      {"\t\r\n", "Configuration"},
      {" Doc\t", "Doc"},
      {"QORiTunesHelper", "QORiTunesHelper"},
      {"My Doc", nullptr},
      {"1Doc", nullptr},
      {"a<b", nullptr},
  };
  // The document name is trimmed of blanks, tabs and line ends, and an empty result becomes
  // Configuration. A name that is not a valid XML name, such as one with an inner blank, a leading
  // digit or a '<', makes SaveTo_String return an empty string.
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.DocumentName);
    TProbe P;
    const std::string Text = P.SaveTo_String(C.DocumentName);
    if (C.Root) {
      EXPECT_EQ(Text, kBOM + kDecl + "<" + C.Root + "><probe/></" + C.Root + ">");
    } else {
      EXPECT_EQ(Text, "");
    }
  }
}

TEST(DataObject, EscapesValuesAndReadsThemBack) {
  TProbe P;
  P.OnWrite = [](TXmlNode N) {
    TDOX_Base::Attribute_Write_AsString(N, "a", "x\ty\r\nz\"'&<>");
    TDOX_Base::ChildNode_Write_AsString(N, "t", "1\r\n2\r3\"'\t&<>");
  };
  // In the attribute, tab and line feed become character references, a CR LF pair collapses to one
  // &#xA;, and only the double quote is escaped among the quotes. In element text, tabs stay, and
  // CR LF and a lone CR become LF.
  const std::string Text = P.SaveTo_String("d");
  EXPECT_EQ(
      Text,
      kBOM + kDecl +
          "<d><probe a=\"x&#9;y&#xA;z&quot;'&amp;&lt;&gt;\"><t>1\n2\n3\"'\t&amp;&lt;&gt;</t></probe></d>");
  TProbe Back;
  std::string A, T;
  Back.OnRead = [&](TXmlNode N) {
    A = TDOX_Base::Attribute_Read_AsString(N, "a", "");
    T = TDOX_Base::ChildNode_Read_AsString(N, "t", "");
  };
  // Reading back gives the original characters with every line end already LF, so the round trip
  // loses only the CRs.
  ASSERT_TRUE(Back.LoadFrom_String(Text));
  EXPECT_EQ(A, "x\ty\nz\"'&<>");
  EXPECT_EQ(T, "1\n2\n3\"'\t&<>");
}

TEST(DataObject, RefusedCharactersAndNamesFailTheWholeSave) {
  // Each writer triggers one refusal: a control character, a refused code point, an embedded NUL,
  // invalid UTF-8, an element name with a blank, an empty attribute name, a name holding a NUL, or
  // an exception from the record. Each refusal must fail the whole save.
  const std::function<void(TXmlNode)> Writers[] = {
      [](TXmlNode N) {
        TDOX_Base::ChildNode_Write_AsString(N, "t",
                                            "a\x01"
                                            "b");
      },
      [](TXmlNode N) { TDOX_Base::Attribute_Write_AsString(N, "a", "\xEF\xBF\xBF"); },
      [](TXmlNode N) { TDOX_Base::Attribute_Write_AsString(N, "a", std::string("x\0y", 3)); },
      [](TXmlNode N) { TDOX_Base::ChildNode_Write_AsString(N, "t", "bad \xC3"); },
      [](TXmlNode N) { TDOX_Base::ChildNode_Write_AsInteger(N, "a b", 1); },
      [](TXmlNode N) { TDOX_Base::Attribute_Write_AsInteger(N, "", 1); },
      [](TXmlNode N) { TDOX_Base::ChildNode_Write_AsString(N, std::string("n\0", 2), "v"); },
      [](TXmlNode) { throw Exception("record failed"); },
  };
  for (const auto& Write : Writers) {
    TProbe P;
    P.OnWrite = Write;
    EXPECT_EQ(P.SaveTo_String("d"), "");
    // The stream holds old data with its position at the end. A refused save must leave it exactly
    // as it was, with no partial document.
    TStringStream S("old");
    S.Seek(0, TSeekOrigin::soEnd);
    EXPECT_FALSE(P.SaveTo_Stream(&S, "d"));
    EXPECT_EQ(S.DataString(), "old");
  }
  // An element name with a blank is refused like a written name.
  TProbe BadElementName("bad name");
  EXPECT_EQ(BadElementName.SaveTo_String("d"), "");
  // A write code page other than the default also makes the save return an empty string.
  TProbe OtherCodePage;
  OtherCodePage.SetWriteCodePage(1252);
  EXPECT_EQ(OtherCodePage.SaveTo_String("d"), "");
}

TEST(DataObject, SaveToStreamAppendsAtThePosition) {
  TTestRecord R;
  const std::string Text = R.SaveTo_String("d");
  TStringStream S("abcdef");
  // The document is written from position 3 onward. It replaces "def" and leaves the position at
  // the new end.
  S.SetPosition(3);
  EXPECT_TRUE(R.SaveTo_Stream(&S, "d"));
  EXPECT_EQ(S.DataString(), "abc" + Text);
  EXPECT_EQ(S.Position(), S.Size());
  // A null stream gives false rather than throwing.
  EXPECT_FALSE(R.SaveTo_Stream(nullptr, "d"));
}

// ---- The document as read ------------------------------------------------------------------------

struct TLoadCase {
  const char* Name;
  std::string Text;
  bool Loads;
  const char* RecordName;  // FName after a load
};

// Any root name is accepted. The record is the first element named exactly record directly under
// the first root. Anything after the root's end tag is ignored even when it isn't well formed.
// Errors up to that end tag, entity declarations, and references to refused characters fail the
// load. Bytes are read as UTF-8 whatever the declaration says.
const TLoadCase kLoads[] = {
    {"any root", "<Other><record><name>n</name></record></Other>", true, "n"},
    {"bom skipped", kBOM + kDecl + "<d><record><name>n</name></record></d>", true, "n"},
    {"declaration ignored",
     "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><d><record><name>\xC3\xA9</name></record></d>", true,
     "\xC3\xA9"},
    {"first of two", "<d><x/><record><name>1</name></record><record><name>2</name></record></d>", true, "1"},
    {"missing elements give defaults", "<d><record/></d>", true, "default"},
    {"trailing end tag", "<d><record><name>n</name></record></d></junk>", true, "n"},
    {"trailing markup", "<d><record><name>n</name></record></d><", true, "n"},
    {"trailing after markup lookalikes",
     "<!DOCTYPE d [<!ATTLIST d b CDATA \"]>\">]><d a=\"/>\"><!-- </d> --><![CDATA[</d>]]><?p "
     "</d>?><record><name>n</name></record></d></x>",
     true, "n"},
    {"trailing text", "<d><record><name>n</name></record></d>garbage & more", true, "n"},
    {"not utf-8 read as U+FFFD",
     "<d><record><name>a\xFF"
     "b</name></record></d>",
     true,
     "a\xEF\xBF\xBD"
     "b"},
    {"crlf in text", "<d><record><name>a\r\nb\rc</name></record></d>", true, "a\nb\nc"},
    {"references", "<d><record><name>&lt;&#65;&#x42;&amp;</name></record></d>", true, "<AB&"},
    {"grandchild only", "<d><x><record/></x></d>", false, nullptr},
    {"letter case", "<d><Record/></d>", false, nullptr},
    {"record as root", "<record><name>n</name></record>", false, nullptr},
    {"second root not read", "<d/><d><record/></d>", false, nullptr},
    {"empty", "", false, nullptr},
    {"plain text", "just text", false, nullptr},
    {"never closed", "<d><record><name>n</name></record>", false, nullptr},
    {"broken inside", "<d><record><name>n</nam></record></d>", false, nullptr},
    // Not well-formed before the end of the first element: refused, however lenient a DOM may be.
    {"text before the root", "junk<d><record><name>n</name></record></d>", false, nullptr},
    {"declaration not first", " <?xml version=\"1.0\"?><d><record/></d>", false, nullptr},
    {"duplicate attribute", "<d><record a=\"1\" a=\"2\"/></d>", false, nullptr},
    {"lt in attribute", "<d><record a=\"x<y\"/></d>", false, nullptr},
    {"bare ampersand", "<d><record><name>a & b</name></record></d>", false, nullptr},
    {"undefined entity", "<d><record><name>&foo;</name></record></d>", false, nullptr},
    {"reference to a refused character", "<d><record><name>x&#1;y</name></record></d>", false, nullptr},
    {"reference to a surrogate", "<d><record><name>&#xD800;</name></record></d>", false, nullptr},
    {"raw control character", "<d><record><name>x\x01y</name></record></d>", false, nullptr},
    {"entity declaration", "<!DOCTYPE d [<!ENTITY e \"v\">]><d><record><name>&e;</name></record></d>", false,
     nullptr},
};

TEST(DataObject, LoadRules) {
  for (const auto& C : kLoads) {
    SCOPED_TRACE(C.Name);
    TTestRecord R;
    // SetAll and the FName overwrite give values no document supplies, so the checks below can
    // tell a reset record from an untouched one.
    R.SetAll();
    R.FName = "before";
    EXPECT_EQ(R.LoadFrom_String(C.Text), C.Loads);
    if (C.Loads) {
      EXPECT_EQ(R.FName, C.RecordName);
      EXPECT_EQ(R.FCount, 7);  // reset to the default: missing in every document
    } else {
      EXPECT_EQ(R.FName, "before");  // untouched
      EXPECT_EQ(R.FCount, -42);
    }
  }
}

TEST(DataObject, LoadsSayWhyTheyReadNothing) {
  const struct {
    const char* Name;
    std::string Text;
    TDOX_LoadStatus Status;
    int64_t From, To;  // where the parser stopped, for the parser's failures
  } Cases[] = {
      {"read", kBOM + "<d><probe/></d>trailing", TDOX_LoadStatus::Ok, 0, 0},
      {"empty", "", TDOX_LoadStatus::NotWellFormed, 0, 0},
      {"broken inside", "<d><probe>x</prob></d>", TDOX_LoadStatus::NotWellFormed, 11, 13},
      {"never closed", "<d><probe/>", TDOX_LoadStatus::NotWellFormed, 11, 11},
      {"entity declaration", "<!DOCTYPE d [<!ENTITY e \"v\">]><d><probe/></d>",
       TDOX_LoadStatus::EntityDeclared, 13, 28},
      {"no record element", "<d><Probe/></d>", TDOX_LoadStatus::NoRecordElement, 0, 0},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TProbe P;
    EXPECT_EQ(P.LoadFrom_String(C.Text), C.Status == TDOX_LoadStatus::Ok);
    const TDOX_LoadResult Why = P.LastLoadResult();
    EXPECT_EQ(Why.Status, C.Status);
    // For parser failures, Offset is a byte position in the text. For "<d><probe>x</prob></d>" it
    // lies between 11 and 13, where the bad end tag starts after the 3 + 7 + 1 bytes before it.
    // For the entity case, 13..28 spans "<!ENTITY e \"v\">".
    EXPECT_GE(Why.Offset, C.From);
    EXPECT_LE(Why.Offset, C.To);
    // Only a successful load leaves Description empty.
    EXPECT_EQ(C.Status == TDOX_LoadStatus::Ok, Why.Description.empty()) << Why.Description;
  }

  TProbe P;
  // An exception from the record's reading is caught and reported as ReadFailed, not passed to the
  // caller.
  P.OnRead = [](TXmlNode) { throw Exception("unreadable"); };
  EXPECT_FALSE(P.LoadFrom_String("<d><probe/></d>"));
  EXPECT_EQ(P.LastLoadResult().Status, TDOX_LoadStatus::ReadFailed);
  // A null stream and a file that cannot be opened both report NoInput.
  EXPECT_FALSE(P.LoadFrom_Stream(nullptr));
  EXPECT_EQ(P.LastLoadResult().Status, TDOX_LoadStatus::NoInput);
  EXPECT_FALSE(P.LoadFrom_File("/nonexistent/qor/probe.xml"));
  EXPECT_EQ(P.LastLoadResult().Status, TDOX_LoadStatus::NoInput);
  P.OnRead = nullptr;
  TStringStream S("<d><probe/></d>");
  EXPECT_TRUE(P.LoadFrom_Stream(&S));
  // A load result converts to true after a successful load.
  EXPECT_TRUE(P.LastLoadResult());

  // Every track of a library is a record: the base's settings and load result share 16 bytes.
  EXPECT_LE(sizeof(TDOX_Base), sizeof(void*) + 16 + sizeof(std::string));
}

TEST(DataObject, RoundTripKeepsEveryField) {
  TTestRecord R;
  R.SetAll();
  TTestRecord Back;
  // The root name given to the save plays no part in loading.
  ASSERT_TRUE(Back.LoadFrom_String(R.SaveTo_String("AnyName")));
  ExpectSameFields(Back, R);
  EXPECT_EQ(Back.FId, " id 1 ");  // attributes keep their blanks
}

TEST(DataObject, LoadFromStreamReadsTheStreamsSizeFromItsPosition) {
  TTestRecord R;
  R.SetAll();
  TStringStream S(R.SaveTo_String("d"));
  TTestRecord Back;
  EXPECT_TRUE(Back.LoadFrom_Stream(&S));
  EXPECT_EQ(Back.FCount, -42);
  // A stream that cannot deliver its size from its position raises to the caller.
  TStringStream Shifted("junk" + R.SaveTo_String("d"));
  // Skipping the four bytes of junk leaves a well-formed document after the position, so the
  // EStreamError below comes from the stream, not from parsing.
  Shifted.SetPosition(4);
  EXPECT_THROW(Back.LoadFrom_Stream(&Shifted), EStreamError);
  EXPECT_FALSE(Back.LoadFrom_Stream(nullptr));
  TStringStream Empty;
  // An empty stream holds no document, so the load gives false.
  EXPECT_FALSE(Back.LoadFrom_Stream(&Empty));
}

TEST(DataObject, ChildRecordsAreFoundOnlyAsDirectChildren) {
  pugi::xml_document Doc;
  Doc.load_string(R"(<r><x><child value="deep"/></x><child value="v"/></r>)");
  TTestChild C;
  // Only direct children are searched, so the child under <x> is ignored. With no match, a null
  // node or a null record, nothing is read and FValue keeps its value.
  TDOX_Base::ChildNode_FindAndRead(Doc.child("r"), &C);
  EXPECT_EQ(C.FValue, "v");
  C.FValue = "kept";
  TDOX_Base::ChildNode_FindAndRead(Doc.child("r").child("x").child("child"), &C);  // no child: not reset
  EXPECT_EQ(C.FValue, "kept");
  TDOX_Base::ChildNode_FindAndRead(TXmlNode(), &C);
  TDOX_Base::ChildNode_FindAndRead(Doc.child("r"), nullptr);
  // ChildNode_AddAndWrite with a null parent or a null record does nothing and doesn't throw.
  TDOX_Base::ChildNode_AddAndWrite(TXmlNode(), &C);
  TDOX_Base::ChildNode_AddAndWrite(Doc.child("r"), nullptr);
  EXPECT_EQ(C.FValue, "kept");
}

// ---- Typed accessors -----------------------------------------------------------------------------

// <n><v>Text</v></n>, and Text as the attribute "v" of n.
struct TValueNode {
  pugi::xml_document Doc;
  TXmlNode N;
  explicit TValueNode(std::string_view Text) {
    N = Doc.append_child("n");
    const std::string T(Text);
    TXmlNode V = N.append_child("v");
    // Empty text adds no text node, so the element is present but empty, the case
    // PresentButEmptyAndMissing reads.
    if (!T.empty()) V.append_child(pugi::node_pcdata).set_value(T.c_str());
    // The attribute always gets the text, even empty, so the element and attribute readers see the
    // same input.
    N.append_attribute("v") = T.c_str();
  }
};

TEST(DataObject, IntegerReadRule) {
  // D comes back whenever the text doesn't convert, so any case mapped to D is refused.
  constexpr int32_t D = 12345;
  const struct {
    const char* Text;
    int32_t Value;
  } Cases[] = {
      {"42", 42},
      {"+42", 42},
      {" 42", 42},
      {"   -42", -42},
      {"0042", 42},
      {"$2A", 42},
      {"$2a", 42},
      {"x2A", 42},
      {"X2a", 42},
      {"0x2A", 42},
      {"0X2a", 42},
      {"-$2A", -42},
      {"$FFFFFFFF", -1},
      {"$7FFFFFFF", INT32_MAX},
      {"$80000000", INT32_MIN},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"42 ", D},
      {"4.2", D},
      {"2147483648", D},
      {"-2147483649", D},
      {"$100000000", D},
      {"", D},
      {"+", D},
      {"-", D},
      {"$", D},
      {"0x", D},
      {"\t42", D},
      {"4 2", D},
      {"--1", D},
      {"$-1", D},
      {"42a", D},
      {"$G", D},
      {"1e3", D},
      {"0x 1", D},
      {"99999999999999999999", D},
  };
  // Leading blanks and one sign are allowed, then $, x, X, 0x or 0X for hex. A tab, a trailing
  // blank or any other character refuses the text. Hex wraps into 32 bits, so $FFFFFFFF gives -1
  // and $80000000 gives INT32_MIN, while decimal 2147483648 overflows and is refused.
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Text);
    TValueNode V(C.Text);
    EXPECT_EQ(TDOX_Base::ChildNode_Read_AsInteger(V.N, "v", D), C.Value);
    EXPECT_EQ(TDOX_Base::ChildNode_Read_AsLongInt(V.N, "v", D), C.Value);
    EXPECT_EQ(TDOX_Base::Attribute_Read_AsInteger(V.N, "v", D), C.Value);
    EXPECT_EQ(TDOX_Base::Attribute_Read_AsLongInt(V.N, "v", D), C.Value);
  }
}

TEST(DataObject, Int64ReadRule) {
  constexpr int64_t D = 12345;
  const struct {
    const char* Text;
    int64_t Value;
  } Cases[] = {
      {"4294967296", 4294967296LL},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", D},
      {"$FFFFFFFFFFFFFFFF", -1},
      {"0x100000000", 4294967296LL},
      {"$10000000000000000", D},
      {" +7", 7},
      {"7 ", D},
  };
  // The rule is the same at 64 bits: $FFFFFFFFFFFFFFFF wraps to -1, a 17th hex digit is refused,
  // and a decimal beyond INT64_MAX is refused.
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Text);
    TValueNode V(C.Text);
    EXPECT_EQ(TDOX_Base::ChildNode_Read_AsInt64(V.N, "v", D), C.Value);
  }
}

TEST(DataObject, NumberReadRule) {
  constexpr double D = -99;
  // Unlike integers, numbers allow blanks on both sides. Only '.' separates decimals. inf, nan,
  // hex floats, a comma and values out of double range such as 1e400 are refused.
  const struct {
    const char* Text;
    double Value;
  } Cases[] = {
      {"1.5", 1.5}, {" -2.5e3 ", -2500}, {"+1E20", 1e20}, {".5", 0.5}, {"5.", 5},
      {"7", 7},     {"1e-3", 0.001},     {"1,5", D},      {"", D},     {".", D},
      {"1e", D},    {"1e+", D},          {"inf", D},      {"nan", D},  {"1.2.3", D},
      {"0x1p3", D}, {"1e400", D},        {"\t1", D},      {"- 1", D},  {"1 2", D},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Text);
    TValueNode V(C.Text);
    EXPECT_EQ(TDOX_Base::ChildNode_Read_AsDouble(V.N, "v", D), C.Value);
    EXPECT_EQ(TDOX_Base::Attribute_Read_AsDouble(V.N, "v", D), C.Value);
    // The single forms are compared against the expected double narrowed to float, so one table
    // serves both widths.
    EXPECT_EQ(TDOX_Base::ChildNode_Read_AsSingle(V.N, "v", float(D)), float(C.Value));
    EXPECT_EQ(TDOX_Base::Attribute_Read_AsSingle(V.N, "v", float(D)), float(C.Value));
  }
}

TEST(DataObject, NumberWrittenForm) {
  // At most 15 significant digits are written, with no trailing zeros. An exponent appears from
  // 1E15 up and below 0.0001, with a capital E and no plus sign. For example, 0.1 + 0.2 gives 0.3,
  // and 999999999999999.9 rounds up to 1E15.
  const struct {
    double Value;
    const char* Text;
  } Cases[] = {
      {0, "0"},
      {1.5, "1.5"},
      {-2.5, "-2.5"},
      {100, "100"},
      {1e20, "1E20"},
      {1.5e-5, "1.5E-5"},
      {0.0001, "0.0001"},
      {-1.25e-7, "-1.25E-7"},
      {1e15, "1E15"},
      {123456789012345.0, "123456789012345"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {999999999999999.9, "1E15"},
      {12345.678, "12345.678"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Text);
    pugi::xml_document Doc;
    TXmlNode N = Doc.append_child("n");
    EXPECT_STREQ(TDOX_Base::ChildNode_Write_AsDouble(N, "v", C.Value).text().get(), C.Text);
    TDOX_Base::Attribute_Write_AsDouble(N, "v", C.Value);
    EXPECT_STREQ(N.attribute("v").value(), C.Text);
  }
  pugi::xml_document Doc;
  TXmlNode N = Doc.append_child("n");
  // 0.1f is written through its double value, so its 15 digits show the float's inexactness.
  EXPECT_STREQ(TDOX_Base::ChildNode_Write_AsSingle(N, "s", 0.1f).text().get(), "0.100000001490116");
  TDOX_Base::Attribute_Write_AsSingle(N, "s", 1.5f);
  EXPECT_STREQ(N.attribute("s").value(), "1.5");
}

TEST(DataObject, BooleanReadRule) {
  // Only "true" in any letter case reads as true. Every other present text reads false rather than
  // the default true, including yes, 1, a blank-padded true and empty text.
  const struct {
    const char* Text;
    bool Value;
  } Cases[] = {
      {"true", true}, {"TRUE", true}, {"True", true},   {"tRuE", true},   {"false", false}, {"yes", false},
      {"1", false},   {"on", false},  {" true", false}, {"true ", false}, {"", false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Text);
    TValueNode V(C.Text);
    EXPECT_EQ(TDOX_Base::ChildNode_Read_AsBoolean(V.N, "v", true), C.Value);
    EXPECT_EQ(TDOX_Base::Attribute_Read_AsBoolean(V.N, "v", true), C.Value);
  }
  pugi::xml_document Doc;
  TXmlNode N = Doc.append_child("n");
  EXPECT_STREQ(TDOX_Base::ChildNode_Write_AsBoolean(N, "b", true).text().get(), "true");
  TDOX_Base::Attribute_Write_AsBoolean(N, "b", false);
  EXPECT_STREQ(N.attribute("b").value(), "false");
}

TEST(DataObject, StringsTrimmedInElementsNotInAttributes) {
  pugi::xml_document Doc;
  TXmlNode N = Doc.append_child("n");
  // Element writers trim blanks, tabs and line ends at both ends, while attribute writers and
  // readers keep the blanks.
  EXPECT_STREQ(TDOX_Base::ChildNode_Write_AsString(N, "s", " \t a b \r\n").text().get(), "a b");
  TDOX_Base::Attribute_Write_AsString(N, "s", " a b ");
  EXPECT_EQ(TDOX_Base::Attribute_Read_AsString(N, "s", "d"), " a b ");

  // Element readers trim as well, so "  x  " reads as x from the element but unchanged from the
  // attribute.
  TValueNode V("  x  ");
  EXPECT_EQ(TDOX_Base::ChildNode_Read_AsString(V.N, "v", "d"), "x");
  EXPECT_EQ(TDOX_Base::Attribute_Read_AsString(V.N, "v", "d"), "  x  ");
}

TEST(DataObject, PresentButEmptyAndMissing) {
  TValueNode Empty("");
  EXPECT_EQ(TDOX_Base::ChildNode_Read_AsString(Empty.N, "v", "d"), "");
  EXPECT_FALSE(TDOX_Base::ChildNode_Read_AsBoolean(Empty.N, "v", true));
  EXPECT_EQ(TDOX_Base::ChildNode_Read_AsInteger(Empty.N, "v", 3), 3);
  EXPECT_EQ(TDOX_Base::Attribute_Read_AsString(Empty.N, "v", "d"), "");
  EXPECT_EQ(TDOX_Base::ChildNode_Read_AsString(Empty.N, "missing", "d"), "d");
  EXPECT_TRUE(TDOX_Base::ChildNode_Read_AsBoolean(Empty.N, "missing", true));
  EXPECT_EQ(TDOX_Base::ChildNode_Read_AsString(Empty.N, "V", "d"), "d");  // letter case matters
  EXPECT_EQ(TDOX_Base::Attribute_Read_AsString(Empty.N, "V", "d"), "d");
  // A null node reads as the default for both elements and attributes.
  EXPECT_EQ(TDOX_Base::ChildNode_Read_AsString(TXmlNode(), "v", "d"), "d");
  EXPECT_EQ(TDOX_Base::Attribute_Read_AsInteger(TXmlNode(), "v", 3), 3);
  // Writers on a null node add nothing. The element form returns a null node, and the attribute
  // form returns without throwing.
  EXPECT_FALSE(TDOX_Base::ChildNode_Write_AsString(TXmlNode(), "v", "x"));
  TDOX_Base::Attribute_Write_AsString(TXmlNode(), "v", "x");
}

TEST(DataObject, ElementTextIncludesNestedElements) {
  pugi::xml_document Doc;
  // Element text joins all descendant text and CDATA in document order. So v reads abcde, and
  // <w>4<i>2</i></w> converts as 42.
  Doc.load_string("<n><v>a<i>b<j>c</j></i>d<![CDATA[e]]><k/></v><w>4<i>2</i></w></n>");
  EXPECT_EQ(TDOX_Base::ChildNode_Read_AsString(Doc.child("n"), "v", ""), "abcde");
  EXPECT_EQ(TDOX_Base::ChildNode_Read_AsInteger(Doc.child("n"), "w", 0), 42);
  EXPECT_EQ(TDOX_Base::ChildNode_Read_AsString(Doc.child("n"), "i", "d"), "d");  // grandchildren not found
}

TEST(DataObject, SecondFormReportsTheChildRead) {
  pugi::xml_document Doc;
  Doc.load_string("<n><v>zz</v></n>");
  TXmlNode N = Doc.child("n");
  TXmlNode Got = N;
  // The overload taking a TXmlNode reference sets it to the child found even when its text doesn't
  // convert. It becomes a null node when the child or the parent is missing.
  EXPECT_EQ(TDOX_Base::ChildNode_Read_AsInteger(N, "v", 5, Got), 5);  // does not convert: still reported
  EXPECT_EQ(Got, N.child("v"));
  EXPECT_EQ(TDOX_Base::ChildNode_Read_AsString(N, "missing", "d", Got), "d");
  EXPECT_FALSE(Got);
  Got = N;
  EXPECT_FALSE(TDOX_Base::ChildNode_Read_AsBoolean(TXmlNode(), "v", false, Got));
  EXPECT_FALSE(Got);
  EXPECT_EQ(TDOX_Base::ChildNode_Read_AsString(N, "v", "d", Got), "zz");
  EXPECT_EQ(Got, N.child("v"));
}

TEST(DataObject, WritersAddAndReplace) {
  pugi::xml_document Doc;
  TXmlNode N = Doc.append_child("n");
  // Element writers append a further child each time, and readers take the first of same-named
  // children, so the value 1 wins.
  TDOX_Base::ChildNode_Write_AsInteger(N, "i", 1);
  TDOX_Base::ChildNode_Write_AsInteger(N, "i", 2);
  EXPECT_EQ(std::distance(N.children("i").begin(), N.children("i").end()), 2);
  EXPECT_EQ(TDOX_Base::ChildNode_Read_AsInteger(N, "i", 0), 1);
  TDOX_Base::Attribute_Write_AsString(N, "a", "1");
  TDOX_Base::Attribute_Write_AsString(N, "b", "2");
  // Attribute writers replace the value of an existing attribute where it stands, so a stays first
  // with value 3.
  TDOX_Base::Attribute_Write_AsString(N, "a", "3");
  EXPECT_STREQ(N.first_attribute().name(), "a");
  EXPECT_STREQ(N.first_attribute().value(), "3");
  EXPECT_STREQ(N.last_attribute().name(), "b");
}

TEST(DataObject, DateTimeAccessors) {
  // Stamp carries 250 ms. The plain DateTime forms keep it only to within a second, the Z forms to
  // within a millisecond, and the Time attribute is compared with 23:59:58.
  const TDateTime Stamp = EncodeDateTime(2020, 2, 29, 23, 59, 58, 250);
  pugi::xml_document Doc;
  TXmlNode N = Doc.append_child("n");
  EXPECT_STREQ(TDOX_Base::ChildNode_Write_AsDateTime(N, "dt", Stamp).text().get(),
               TDateTimeTool::DateTime_ToString(Stamp).c_str());
  TDOX_Base::ChildNode_Write_AsDateTimeZ(N, "dz", Stamp);
  TDOX_Base::ChildNode_Write_AsString(N, "bad", "not a date");
  TDOX_Base::Attribute_Write_AsDate(N, "d", Stamp);
  TDOX_Base::Attribute_Write_AsTime(N, "t", Stamp);
  TDOX_Base::Attribute_Write_AsDateTime(N, "dt", Stamp);
  TDOX_Base::Attribute_Write_AsDateTimeZ(N, "dz", Stamp);
  const double Second = 1.0 / 86400;
  EXPECT_NEAR(TDOX_Base::ChildNode_Read_AsDateTime(N, "dt", 0), Stamp, Second);
  EXPECT_NEAR(TDOX_Base::ChildNode_Read_AsDateTimeZ(N, "dz", 0), Stamp, Second / 1000);
  // Text that doesn't parse as a date gives back the default.
  EXPECT_EQ(TDOX_Base::ChildNode_Read_AsDateTime(N, "bad", 7), 7);
  EXPECT_EQ(TDOX_Base::ChildNode_Read_AsDateTimeZ(N, "bad", 7), 7);
  EXPECT_EQ(TDOX_Base::Attribute_Read_AsDate(N, "d", 0), EncodeDate(2020, 2, 29));
  EXPECT_NEAR(TDOX_Base::Attribute_Read_AsTime(N, "t", 0), EncodeTime(23, 59, 58, 0), Second);
  EXPECT_NEAR(TDOX_Base::Attribute_Read_AsDateTime(N, "dt", 0), Stamp, Second);
  EXPECT_NEAR(TDOX_Base::Attribute_Read_AsDateTimeZ(N, "dz", 0), Stamp, Second / 1000);
  EXPECT_EQ(TDOX_Base::Attribute_Read_AsDate(N, "missing", 7), 7);
}

// ---- Files ---------------------------------------------------------------------------------------

class DataObjectFile : public testing::Test {
 protected:
  // The whole file is read in binary mode. A file that cannot be opened yields an empty string.
  static std::string Slurp(const std::string& Path) {
    std::ifstream F(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(F), {});
  }
  static void Spit(const std::string& Path, const std::string& Bytes) {
    std::ofstream(Path, std::ios::binary) << Bytes;
  }
  // Each test gets its own temporary folder. FDir depends on FTemp being built first, which
  // declaration order ensures.
  const qortest::TTempDir FTemp{"qor-records-"};
  const std::string FDir = FTemp.Str();
};

TEST_F(DataObjectFile, SaveAndLoadRoundTrip) {
  TTestRecord R;
  R.SetAll();
  const std::string Path = FDir + "/a/b/c/record.xml";  // folders created
  ASSERT_TRUE(R.SaveTo_File(Path, "Doc"));
  // The file holds exactly the bytes SaveTo_String returns, BOM included.
  EXPECT_EQ(Slurp(Path), R.SaveTo_String("Doc"));
  TTestRecord Back;
  ASSERT_TRUE(Back.LoadFrom_File(Path));
  ExpectSameFields(Back, R);

  R.FCount = 1;  // replaces the whole content
  ASSERT_TRUE(R.SaveTo_File(Path, "Doc"));
  // FCount 1 writes a shorter document than -42, so this checks that no tail of the old content
  // remains.
  EXPECT_EQ(Slurp(Path), R.SaveTo_String("Doc"));
}

TEST_F(DataObjectFile, MissingFileOrFolderLoadsNothing) {
  TTestRecord R;
  R.SetAll();
  // A missing file and a path that names a folder both fail, and the record keeps the values
  // SetAll gave it.
  EXPECT_FALSE(R.LoadFrom_File(FDir + "/missing.xml"));
  EXPECT_FALSE(R.LoadFrom_File(FDir));
  EXPECT_EQ(R.FCount, -42);
}

TEST_F(DataObjectFile, FailedSaveLeavesTheFileAlone) {
  const std::string Path = FDir + "/record.xml";
  Spit(Path, "old");
  TProbe Bad;
  Bad.OnWrite = [](TXmlNode N) {
    TDOX_Base::ChildNode_Write_AsString(N, "t",
                                        "a\x01"
                                        "b");
  };  // ends would be trimmed
  // The refused save leaves the existing file's bytes unchanged.
  EXPECT_FALSE(Bad.SaveTo_File(Path, "d"));
  EXPECT_EQ(Slurp(Path), "old");

  Spit(FDir + "/plain", "x");  // a file where a folder should be
  TTestRecord R;
  // When a path part is a plain file, the folder cannot be created and the save returns false.
  EXPECT_FALSE(R.SaveTo_File(FDir + "/plain/record.xml", "d"));
}

TEST_F(DataObjectFile, SpecialFilesNeitherSaveNorLoadAndNeverWait) {
  const qortest::TSpecialFiles Special(FDir);
  for (const auto& S : Special.All()) {
    SCOPED_TRACE(S.Kind);
    // Passed requires the lambda to return true, meaning both the save and the load failed for
    // every kind of special file.
    EXPECT_EQ(qortest::RunBounded([&] {
                TTestRecord R;
                return !R.SaveTo_File(S.Path, "d") && !R.LoadFrom_File(S.Path);
              }),
              qortest::TBoundedRun::Passed);
  }
}

TEST_F(DataObjectFile, LockedTargetMakesTheSaveFail) {
  const std::string Path = FDir + "/record.xml";
  Spit(Path, "old");
  const int Fd = ::open(Path.c_str(), O_RDWR);
  ASSERT_GE(Fd, 0);
  ASSERT_EQ(::flock(Fd, LOCK_EX | LOCK_NB), 0);  // another holder (its own open file description)
  TTestRecord R;
  // An exclusive flock held through another open file description makes the save fail and keep the
  // old bytes. Once it is closed, the same save succeeds.
  EXPECT_FALSE(R.SaveTo_File(Path, "d"));
  EXPECT_EQ(Slurp(Path), "old");
  ::close(Fd);
  EXPECT_TRUE(R.SaveTo_File(Path, "d"));
}

TEST_F(DataObjectFile, SaveThroughALinkKeepsTheLinkAndTheMode) {
  const std::string Target = FDir + "/target.xml";
  const std::string Link = FDir + "/link.xml";
  Spit(Target, "old");
  ASSERT_EQ(::chmod(Target.c_str(), 0640), 0);
  ASSERT_EQ(::symlink(Target.c_str(), Link.c_str()), 0);
  TTestRecord R;
  // Saving through a symbolic link writes the target's content, leaves the link a link, and keeps
  // the target's 0640 permission bits.
  ASSERT_TRUE(R.SaveTo_File(Link, "d"));
  EXPECT_TRUE(std::filesystem::is_symlink(Link));
  EXPECT_EQ(Slurp(Target), R.SaveTo_String("d"));
  struct stat St {};
  ASSERT_EQ(::stat(Target.c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0640u);
}

}  // namespace
