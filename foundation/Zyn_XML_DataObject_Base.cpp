/*
 * Base of records that save themselves as one element of a small XML document and load back from
 * it. Saving builds a pugixml document (declaration, root element, the record's element), lets
 * WriteToNode fill the record's element and serializes it with TXmlWriter. Loading checks the text
 * with expat, parses the accepted part with pugixml, finds the record's element under the root and
 * hands it to ReadFromNode, keeping a status, offset and code that LastLoadResult turns into a
 * message. The ChildNode_ and Attribute_ helpers turn typed values into text and back, returning
 * the caller's Default when the element or attribute is absent.
 */
#include "foundation/Zyn_XML_DataObject_Base.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <type_traits>

#include "foundation/Zyn_DateTime.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/Strings.h"
#include "platform/XmlWriter.h"

#include <expat.h>

namespace {

// Root element name that SaveTo_String uses when the document name is empty after trimming;
// loading never checks the root's name.
constexpr std::string_view kDefaultRootName = "Configuration";

// pugixml keeps its strings NUL-terminated, so a NUL would silently cut a value or name short. It
// becomes U+0001 instead, which the writer refuses, so the save fails as for any refused character.
std::string DomText(std::string_view S) {
  std::string R(S);
  for (char& C : R) {
    if (C == '\0') C = '\x01';
  }
  return R;
}

// Text that is not well-formed UTF-8 is read with every bad sequence as U+FFFD.
std::string RepairUtf8(std::string_view S) {
  if (IsValidUtf8(S)) return std::string(S);
  return Utf16ToUtf8(Utf8ToUtf16(S));
}

const char* CodePageName(uint16_t CodePage) {
  // Only 65001 has an encoding name; any other FWriteCodePage makes SaveTo_String return the empty
  // text.
  return CodePage == 65001 ? "utf-8" : nullptr;
}

TXmlWriterLineBreak WriterLineBreak(TXmlLineBreak Kind) {
  switch (Kind) {
    case TXmlLineBreak::lbCR:
      return TXmlWriterLineBreak::CR;
    case TXmlLineBreak::lbCRLF:
      return TXmlWriterLineBreak::CRLF;
    case TXmlLineBreak::lbDoNotProcess:
      return TXmlWriterLineBreak::DoNotProcess;
    case TXmlLineBreak::lbLF:
      break;
  }
  // lbLF and any value outside the listed ones give LF line breaks.
  return TXmlWriterLineBreak::LF;
}

TXmlWriterIndent WriterIndent(TXmlIndentType Kind) {
  switch (Kind) {
    case TXmlIndentType::itFlat:
      return TXmlWriterIndent::Flat;
    case TXmlIndentType::itIndent:
      return TXmlWriterIndent::Indent;
    case TXmlIndentType::itNone:
      break;
  }
  // itNone and any value outside the listed ones give no indentation.
  return TXmlWriterIndent::None;
}

// ---- Reading the document ------------------------------------------------------------------

// Why a parse failed, as a record keeps it: the status, where, and the parser's error code (expat's,
// or pugixml's status plus kPugiCode).
struct TParseFailure {
  TDOX_LoadStatus Status = TDOX_LoadStatus::Ok;
  int32_t Offset = 0;
  uint16_t Code = 0;
};
// Added to a pugixml status so that one Code field can hold either parser's error; DescribeLoad
// subtracts it again.
constexpr uint16_t kPugiCode = 1000;
// Code for a text longer than INT_MAX bytes, which expat's int length cannot take.
constexpr uint16_t kTooLargeCode = 0xFFFF;

std::string DescribeLoad(TDOX_LoadStatus Status, uint16_t Code) {
  switch (Status) {
    case TDOX_LoadStatus::Ok:
      return {};
    case TDOX_LoadStatus::NoInput:
      return "no stream, or no file that could be read";
    case TDOX_LoadStatus::NotWellFormed:
      if (Code == kTooLargeCode) return "document too large";
      // A code at or above kPugiCode came from pugixml: a parse result is rebuilt with that status
      // to borrow pugixml's own description.
      if (Code >= kPugiCode) {
        pugi::xml_parse_result R;
        R.status = static_cast<pugi::xml_parse_status>(Code - kPugiCode);
        return R.description();
      }
      return XML_ErrorString(static_cast<XML_Error>(Code));
    case TDOX_LoadStatus::EntityDeclared:
      return "entity declaration";
    case TDOX_LoadStatus::NoRecordElement:
      return "no element of the record's name under the root";
    case TDOX_LoadStatus::ReadFailed:
      return "the record could not read its element";
  }
  // Reached only for a status value outside the enumeration.
  return {};
}

// Checks Text up to the end of its first top-level element with expat and parses that much of it
// into Doc. pugixml is lenient (duplicate attributes, a bare "&", "<" in an attribute, character
// references to refused characters), so the strict check is expat's; expat also says where the
// first element ends (its end tag's offset and length), and what follows is not read. Entity
// declarations are refused outright: no record carries a document type of its own, and none is
// ever expanded. On failure Doc is empty and Why says what went wrong.
bool ParseDocument(std::string_view Text, pugi::xml_document& Doc, TParseFailure& Why) {
  // Emptied first, so every failure path below leaves Doc empty.
  Doc.reset();
  const auto Failed = [&](TDOX_LoadStatus Status, int64_t Offset, uint16_t Code) {
    // Offsets are kept as int32: a negative index becomes 0, and larger values stop at INT_MAX.
    Why = {Status, static_cast<int32_t>(std::clamp<int64_t>(Offset, 0, INT_MAX)), Code};
    return false;
  };
  // XML_Parse takes the length as int, so a longer text is refused before any parsing.
  if (Text.size() > static_cast<size_t>(INT_MAX))
    return Failed(TDOX_LoadStatus::NotWellFormed, INT_MAX, kTooLargeCode);
  struct TState {
    XML_Parser Parser;
    // Depth counts the open elements; it falls back to 0 only when the first top-level element
    // closes.
    int Depth = 0;
    int64_t End = -1;  // just after the first element's end tag
    bool Refused = false;
  };
  XML_Parser Parser = XML_ParserCreate("UTF-8");
  // A parser that cannot be created is reported with expat's out-of-memory code.
  if (!Parser) return Failed(TDOX_LoadStatus::NotWellFormed, 0, XML_ERROR_NO_MEMORY);
  TState State{Parser};
  // The handlers are captureless lambdas converted to C function pointers, so they reach State
  // only through this user data.
  XML_SetUserData(Parser, &State);
  XML_SetParamEntityParsing(Parser, XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetElementHandler(
      Parser, [](void* Data, const XML_Char*, const XML_Char**) { ++static_cast<TState*>(Data)->Depth; },
      [](void* Data, const XML_Char*) {
        auto* S = static_cast<TState*>(Data);
        if (--S->Depth == 0) {
          // Index of the end tag's first byte plus that tag's byte count is the offset just past
          // it: for "<a>x</a>tail" the end tag starts at 4 and is 4 bytes long, so End is 8 and
          // "tail" is never read.
          S->End = XML_GetCurrentByteIndex(S->Parser) + XML_GetCurrentByteCount(S->Parser);
          // A non-resumable stop ends XML_Parse here, so trailing text, even malformed, cannot
          // fail the check; expat then reports an abort, which is ignored because End is set.
          XML_StopParser(S->Parser, XML_FALSE);
        }
      });
  XML_SetEntityDeclHandler(Parser, [](void* Data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                      const XML_Char*, const XML_Char*, const XML_Char*) {
    auto* S = static_cast<TState*>(Data);
    // The flag is set before stopping because the stop itself also makes expat report an error;
    // only this flag tells the two cases apart.
    S->Refused = true;
    XML_StopParser(S->Parser, XML_FALSE);
  });
  // One call with isFinal true covers the whole text; the return value is not needed because
  // State, the index and the error code say what happened.
  XML_Parse(Parser, Text.data(), static_cast<int>(Text.size()), XML_TRUE);
  // Read before XML_ParserFree, after which the parser may no longer be used.
  const int64_t ErrorAt = XML_GetCurrentByteIndex(Parser);
  const XML_Error Error = XML_GetErrorCode(Parser);
  XML_ParserFree(Parser);
  if (State.Refused) return Failed(TDOX_LoadStatus::EntityDeclared, ErrorAt, 0);
  // No first element was completed, so expat's own error code says why, for instance a syntax
  // error or a text that ends inside the element.
  if (State.End < 0) return Failed(TDOX_LoadStatus::NotWellFormed, ErrorAt, static_cast<uint16_t>(Error));

  // pugixml gets only the bytes up to End, so nothing past the first element reaches the DOM.
  const pugi::xml_parse_result R =
      Doc.load_buffer(Text.data(), static_cast<size_t>(State.End), pugi::parse_default, pugi::encoding_utf8);
  if (!R) {
    Doc.reset();
    // pugixml refused what expat accepted; its status is stored as kPugiCode plus status so that
    // DescribeLoad can tell the parsers apart.
    return Failed(TDOX_LoadStatus::NotWellFormed, R.offset, static_cast<uint16_t>(kPugiCode + R.status));
  }
  return true;
}

// Only direct children that are elements count, and the first with exactly that name wins; text,
// comments and deeper elements are skipped, and a null ANode gives a null result.
TXmlNode FindChild(TXmlNode ANode, std::string_view Name) {
  for (TXmlNode C = ANode.first_child(); C; C = C.next_sibling()) {
    if (C.type() == pugi::node_element && Name == C.name()) return C;
  }
  return {};
}

// First attribute whose name matches exactly; a null attribute when there is none.
pugi::xml_attribute FindAttribute(TXmlNode ANode, std::string_view Name) {
  for (pugi::xml_attribute A = ANode.first_attribute(); A; A = A.next_attribute()) {
    if (Name == A.name()) return A;
  }
  return {};
}

// ---- Text forms of values --------------------------------------------------------------------

// Blanks, an optional sign, then decimal digits within T's range or a hexadecimal pattern of up to
// 2 * sizeof(T) digits after "$", "x", "X", "0x" or "0X"; nothing after.
template <typename T>
bool ParseInteger(std::string_view S, T& Value) {
  using U = std::make_unsigned_t<T>;
  // Only leading blanks are skipped; a trailing blank fails the digit check below.
  size_t I = 0;
  while (I < S.size() && S[I] == ' ') ++I;
  bool Neg = false;
  if (I < S.size() && (S[I] == '+' || S[I] == '-')) Neg = S[I++] == '-';
  // A lone sign or blanks alone fail here.
  if (I >= S.size()) return false;
  bool Hex = false;
  // "$", "x" or "X" starts hexadecimal directly, as does "0" followed by "x" or "X": "0x1F" gives
  // 31.
  if (S[I] == '$' || S[I] == 'x' || S[I] == 'X') {
    Hex = true;
    ++I;
  } else if (S[I] == '0' && I + 1 < S.size() && (S[I + 1] == 'x' || S[I + 1] == 'X')) {
    Hex = true;
    I += 2;
  }
  const std::string_view Digits = S.substr(I);
  if (Digits.empty()) return false;
  U Acc = 0;
  if (Hex) {
    // At most 2 * sizeof(T) digits, 8 for int32, so the accumulator cannot overflow and the value
    // wraps into T: "$FFFFFFFF" gives -1 for int32.
    if (Digits.size() > sizeof(T) * 2) return false;
    const auto [Ptr, Ec] = std::from_chars(Digits.data(), Digits.data() + Digits.size(), Acc, 16);
    // from_chars stops at the first non-hexadecimal character; stopping short of the end fails the
    // whole text.
    if (Ec != std::errc() || Ptr != Digits.data() + Digits.size()) return false;
    // The minus is applied in unsigned arithmetic, so "-$1" gives the bit pattern of -1 without a
    // signed overflow.
    Value = static_cast<T>(Neg ? static_cast<U>(U(0) - Acc) : Acc);
    return true;
  }
  for (char C : Digits) {
    // Decimal digits only; a sign or blank after the first sign fails here.
    if (C < '0' || C > '9') return false;
  }
  const auto [Ptr, Ec] = std::from_chars(Digits.data(), Digits.data() + Digits.size(), Acc, 10);
  if (Ec != std::errc() || Ptr != Digits.data() + Digits.size()) return false;
  // A negative value may go one past max: for int32 "-2147483648" passes (Limit 2147483648) while
  // "2147483648" fails (Limit 2147483647).
  const U Limit = Neg ? static_cast<U>(std::numeric_limits<T>::max()) + 1 : std::numeric_limits<T>::max();
  if (Acc > Limit) return false;
  // The subtraction and cast turn an Acc of 2147483648 into the int32 minimum without a signed
  // overflow.
  Value = static_cast<T>(Neg ? static_cast<U>(U(0) - Acc) : Acc);
  return true;
}

// Blanks, an optional sign, digits with at most one ".", an optional exponent ("E" or "e", an
// optional sign, digits), blanks; nothing else. Out of the type's range fails.
template <typename T>
bool ParseNumber(std::string_view S, T& Value) {
  size_t I = 0;
  while (I < S.size() && S[I] == ' ') ++I;
  // Unlike ParseInteger, blanks are trimmed at both ends.
  size_t End = S.size();
  while (End > I && S[End - 1] == ' ') --End;
  std::string_view Body = S.substr(I, End - I);
  bool Neg = false;
  // The sign is taken off here because from_chars refuses a leading "+"; it is applied after
  // parsing.
  if (!Body.empty() && (Body[0] == '+' || Body[0] == '-')) {
    Neg = Body[0] == '-';
    Body.remove_prefix(1);
  }
  size_t K = 0, Mantissa = 0;
  // Digits advances K over a run of decimal digits and returns its length; Mantissa totals the
  // digits on both sides of the point, so ".5" and "5." pass while "." alone fails.
  const auto Digits = [&] {
    size_t N = 0;
    while (K < Body.size() && Body[K] >= '0' && Body[K] <= '9') ++K, ++N;
    return N;
  };
  Mantissa += Digits();
  if (K < Body.size() && Body[K] == '.') {
    ++K;
    Mantissa += Digits();
  }
  if (Mantissa == 0) return false;
  if (K < Body.size() && (Body[K] == 'E' || Body[K] == 'e')) {
    ++K;
    if (K < Body.size() && (Body[K] == '+' || Body[K] == '-')) ++K;
    // An exponent needs at least one digit: "1e" and "1e+" fail.
    if (Digits() == 0) return false;
  }
  // Anything left over, such as "1,5", "inf", "nan" or a hexadecimal form, fails here before
  // from_chars sees it.
  if (K != Body.size()) return false;
  T Parsed{};
  const auto [Ptr, Ec] =
      std::from_chars(Body.data(), Body.data() + Body.size(), Parsed, std::chars_format::general);
  // A value out of the type's range fails, "1e39" for float for example, so the reader returns its
  // Default.
  if (Ec != std::errc() || Ptr != Body.data() + Body.size() || !std::isfinite(Parsed)) return false;
  Value = Neg ? -Parsed : Parsed;
  return true;
}

// The general number format: 15 significant digits, no trailing zeros, "." as separator; fixed
// notation for 1E-4 <= |V| < 1E15, otherwise "d.dddE[-]n" (1E20, 1.5E-5).
std::string FormatGeneral(double V) {
  // ParseNumber does not accept "NAN", "INF" or "-INF", so these read back as the reader's
  // Default.
  if (std::isnan(V)) return "NAN";
  if (std::isinf(V)) return V > 0 ? "INF" : "-INF";
  // Zero of either sign gives "0".
  if (V == 0) return "0";
  char Buf[64];
  // Scientific form with 14 decimals gives exactly 15 significant digits, rounded by to_chars; a
  // float arrives widened to double, so 0.1f is written as 0.100000001490116.
  const auto R = std::to_chars(Buf, Buf + sizeof(Buf), V, std::chars_format::scientific, 14);
  const std::string_view Sci(Buf, static_cast<size_t>(R.ptr - Buf));  // [-]d.dddddddddddddde[+-]xx
  const bool Neg = Sci[0] == '-';
  const size_t EPos = Sci.find('e');
  std::string Digits;
  // The mantissa digits without sign and point: "1.50000000000000e-05" gives "150000000000000",
  // which the next step trims to "15".
  for (char C : Sci.substr(Neg ? 1 : 0, EPos - (Neg ? 1 : 0))) {
    if (C != '.') Digits += C;
  }
  while (Digits.size() > 1 && Digits.back() == '0') Digits.pop_back();
  int Exp = 0;
  // Skips the "e" and a "+"; a "-" stays for from_chars, so "e-05" gives -5 and "e+02" gives 2.
  const std::string_view ExpText = Sci.substr(EPos + (Sci[EPos + 1] == '+' ? 2 : 1));
  std::from_chars(ExpText.data(), ExpText.data() + ExpText.size(), Exp);

  std::string Out = Neg ? "-" : "";
  // 1.5E-5 (Exp -5) and 1E20 (Exp 20) take this branch; 0.0001 (Exp -4) does not.
  if (Exp >= 15 || Exp < -4) {
    Out += Digits[0];
    if (Digits.size() > 1) Out += "." + Digits.substr(1);
    Out += "E" + std::to_string(Exp);
  } else if (Exp < 0) {
    // Exp -3 with digits "1" gives -Exp-1 = 2 zeros after the point: "0.001".
    Out += "0." + std::string(static_cast<size_t>(-Exp - 1), '0') + Digits;
  } else {
    const size_t IntDigits = static_cast<size_t>(Exp) + 1;
    // Digits "15" with Exp 3 are padded to "1500"; digits "12345" with Exp 2 split after 3 digits
    // into "123.45".
    if (Digits.size() <= IntDigits) {
      Out += Digits + std::string(IntDigits - Digits.size(), '0');
    } else {
      Out += Digits.substr(0, IntDigits) + "." + Digits.substr(IntDigits);
    }
  }
  return Out;
}

std::string BoolText(bool V) {
  return V ? "true" : "false";
}
bool ReadBool(std::string_view Text) {
  // Only text that SameText matches to "TRUE" is true; "1", an empty text and everything else are
  // false, whatever the Default.
  return SameText(Text, "TRUE");
}

template <typename T>
T IntegerOr(std::string_view Text, T Default) {
  T V;
  // V is used only when parsing succeeded; any failing text gives Default.
  return ParseInteger(Text, V) ? V : Default;
}

template <typename T>
T NumberOr(std::string_view Text, T Default) {
  T V;
  return ParseNumber(Text, V) ? V : Default;
}

// ---- Child elements and attributes -------------------------------------------------------------

// Reads the first direct child named Name through Convert(Text, Default); NewNode gets the child.
template <typename T, typename TConvert>
T ReadChild(TXmlNode ANode, std::string_view Name, T Default, TXmlNode* NewNode, TConvert Convert) {
  // Cleared first, so the caller's node is null whenever the child is absent.
  if (NewNode) *NewNode = TXmlNode();
  if (!ANode) return Default;
  const TXmlNode Child = FindChild(ANode, Name);
  if (!Child) return Default;
  if (NewNode) *NewNode = Child;
  // An empty element still goes through Convert, so a string reads as "" rather than Default,
  // while numbers and dates fall back to Default.
  return Convert(TDOX_Base::Node_Text(Child), Default);
}

TXmlNode WriteChild(TXmlNode ANode, std::string_view Name, std::string_view Text) {
  if (!ANode) return {};
  // Always appends, even when a child of that name exists; writing twice leaves two children, and
  // readers see only the first.
  TXmlNode Child = ANode.append_child(DomText(Name).c_str());
  if (!Child) return {};
  // An empty text adds no text node, which leaves an empty element.
  if (!Text.empty()) {
    const std::string Value = DomText(Text);
    Child.append_child(pugi::node_pcdata).set_value(Value.c_str());
  }
  return Child;
}

template <typename T, typename TConvert>
T ReadAttribute(TXmlNode ANode, std::string_view Name, T Default, TConvert Convert) {
  if (!ANode) return Default;
  const pugi::xml_attribute A = FindAttribute(ANode, Name);
  if (!A) return Default;
  // The attribute value as stored, not trimmed and not gathered through Node_Text.
  return Convert(std::string_view(A.value()), Default);
}

void WriteAttribute(TXmlNode ANode, std::string_view Name, std::string_view Text) {
  if (!ANode) return;
  pugi::xml_attribute A = FindAttribute(ANode, Name);
  // An existing attribute is overwritten in place and only a missing one is appended, unlike
  // WriteChild.
  if (!A) A = ANode.append_attribute(DomText(Name).c_str());
  if (A) A.set_value(DomText(Text).c_str());
}

// Child-element strings are trimmed, while kRawString keeps attribute values exactly as read.
const auto kString = [](std::string_view Text, std::string_view) { return Trim(Text); };
const auto kRawString = [](std::string_view Text, std::string_view) { return std::string(Text); };
// The Default is ignored: text that is present decides alone.
const auto kBoolean = [](std::string_view Text, bool) { return ReadBool(Text); };
// The Integer and LongInt readers both use this 32-bit conversion.
const auto kInt32 = [](std::string_view Text, int32_t Default) { return IntegerOr(Text, Default); };
const auto kInt64 = [](std::string_view Text, int64_t Default) { return IntegerOr(Text, Default); };
const auto kSingle = [](std::string_view Text, float Default) { return NumberOr(Text, Default); };
const auto kDouble = [](std::string_view Text, double Default) { return NumberOr(Text, Default); };
const auto kDateTime = [](std::string_view Text, TDateTime Default) {
  return TDateTimeTool::DateTime_FromString(Text, Default);
};
const auto kDateTimeZ = [](std::string_view Text, TDateTime Default) {
  return TDateTimeTool::DateTimeZ_FromString(Text, Default);
};
const auto kDate = [](std::string_view Text, TDateTime Default) {
  return TDateTimeTool::Date_FromString(Text, Default);
};
const auto kTime = [](std::string_view Text, TDateTime Default) {
  return TDateTimeTool::Time_FromString(Text, Default);
};

}  // namespace

// ---- Construction, defaults, copying -----------------------------------------------------------

TDOX_Base::TDOX_Base() {
  // Every record needs a node name, so this constructor always raises.
  throw Exception("Do NOT use the Parameterless constructor!");
}

TDOX_Base::TDOX_Base(std::string ANodeName) : FNodeName(std::move(ANodeName)) {}

void TDOX_Base::Initialize() {
  // Output defaults: LF line breaks, no indentation, a byte order mark and code page 65001.
  FLineBreak = TXmlLineBreak::lbLF;
  FIndentType = TXmlIndentType::itNone;
  FWriteBOM = true;
  FWriteCodePage = 65001;
}

void TDOX_Base::Duplicate(const TDOX_Base* Obj) {
  // Reset first, so a null or self source leaves only the defaults; line break and indentation are
  // not copied and keep those defaults.
  Initialize();
  if (!Obj || Obj == this) return;
  FNodeName = Obj->FNodeName;
  FWriteBOM = Obj->FWriteBOM;
  FWriteCodePage = Obj->FWriteCodePage;
}

void TDOX_Base::ReadFromNode(TXmlNode ANode) {
  // The base reads nothing from ANode; it only restores the output defaults.
  Initialize();
}

// ---- Saving ------------------------------------------------------------------------------------

std::string TDOX_Base::SaveTo_String(std::string_view DocumentName) {
  try {
    std::string RootName = Trim(DocumentName);
    if (RootName.empty()) RootName = kDefaultRootName;
    const char* Encoding = CodePageName(FWriteCodePage);
    // An unsupported code page gives the empty text, which SaveTo_Stream and SaveTo_File treat as
    // a failed save.
    if (!Encoding) return {};

    pugi::xml_document Doc;
    pugi::xml_node Decl = Doc.append_child(pugi::node_declaration);
    Decl.append_attribute("version").set_value("1.0");
    Decl.append_attribute("encoding").set_value(Encoding);
    Decl.append_attribute("standalone").set_value("yes");
    pugi::xml_node Root = Doc.append_child(DomText(RootName).c_str());
    pugi::xml_node Node = Root.append_child(DomText(FNodeName).c_str());
    // A single test covers both appends, because appending to a null Root gives a null Node.
    if (!Root || !Node) return {};
    // WriteToNode fills the record's element, which LoadFrom_String later finds as the root's
    // child of the same name.
    WriteToNode(Node);

    TXmlWriterOptions Options;
    Options.LineBreak = WriterLineBreak(FLineBreak);
    Options.Indent = WriterIndent(FIndentType);
    Options.WriteBOM = FWriteBOM;
    std::string Text;
    // A character the writer refuses, such as the U+0001 that DomText puts in place of a NUL,
    // fails the write and the save returns empty.
    if (!TXmlWriter::WriteDocument(Doc, Text, Options)) return {};
    return Text;
  } catch (...) {
    // Any exception, from WriteToNode included, becomes the empty text.
    return {};
  }
}

bool TDOX_Base::SaveTo_Stream(TStream* S, std::string_view DocumentName) {
  if (!S) return false;
  const std::string Text = SaveTo_String(DocumentName);
  // Empty text means the save failed, so nothing reaches the stream.
  if (Text.empty()) return false;
  try {
    S->WriteString(Text);
    return true;
  } catch (...) {
    return false;
  }
}

bool TDOX_Base::SaveTo_File(const std::string& FQFilename, std::string_view DocumentName) {
  const std::string Text = SaveTo_String(DocumentName);
  if (Text.empty()) return false;
  try {
    const std::string Folder = ExtractFileDir(FQFilename);
    // A bare file name has no folder to create; otherwise the folder chain is created before
    // writing.
    if (!Folder.empty() && !ForceDirectories(Folder)) return false;
    return AtomicWriteFile(FQFilename, Text);
  } catch (...) {
    return false;
  }
}

// ---- Loading -----------------------------------------------------------------------------------

bool TDOX_Base::LoadFrom_String(std::string_view Str) {
  // Status starts at Ok so that the catch below can tell whether the failure came before
  // ReadFromNode started.
  SetLoadResult(TDOX_LoadStatus::Ok);
  try {
    pugi::xml_document Doc;
    TParseFailure Why;
    const bool Parsed =
        IsValidUtf8(Str) ? ParseDocument(Str, Doc, Why) : ParseDocument(RepairUtf8(Str), Doc, Why);
    if (!Parsed) {
      SetLoadResult(Why.Status, Why.Offset, Why.Code);
      return false;
    }
    // Only the root's first direct child named FNodeName is read; the root's own name is not
    // checked.
    const TXmlNode Node = FindChild(Doc.document_element(), FNodeName);
    if (!Node) {
      SetLoadResult(TDOX_LoadStatus::NoRecordElement);
      return false;
    }
    // Set before reading, so if ReadFromNode raises, the status stays ReadFailed and the catch
    // leaves it.
    SetLoadResult(TDOX_LoadStatus::ReadFailed);
    ReadFromNode(Node);
    SetLoadResult(TDOX_LoadStatus::Ok);
    return true;
  } catch (...) {
    // Only memory can run out before the record reads its element: the load still did not read.
    if (FLoadStatus == TDOX_LoadStatus::Ok)
      SetLoadResult(TDOX_LoadStatus::NotWellFormed, 0, XML_ERROR_NO_MEMORY);
    return false;
  }
}

bool TDOX_Base::LoadFrom_Stream(TStream* S) {
  // NoInput stays the status when S is null or reading raises; LoadFrom_String replaces it
  // otherwise.
  SetLoadResult(TDOX_LoadStatus::NoInput);
  if (!S) return false;
  // As many bytes as the stream's size, from its position (the caller rewinds it); a stream that
  // cannot deliver them raises to the caller.
  const int64_t Count = S->Size();
  // A size of 0 or less gives an empty text, which expat rejects, so the load ends as
  // NotWellFormed.
  std::string Bytes(static_cast<size_t>(Count > 0 ? Count : 0), '\0');
  if (!Bytes.empty()) S->ReadBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  return LoadFrom_String(Bytes);
}

bool TDOX_Base::LoadFrom_File(const std::string& FQFilename) {
  SetLoadResult(TDOX_LoadStatus::NoInput);
  try {
    // A missing or unreadable file keeps NoInput and returns false.
    if (!FileExists(FQFilename)) return false;
    std::string Bytes;
    if (!ReadFileBytes(FQFilename, Bytes)) return false;
    return LoadFrom_String(Bytes);
  } catch (...) {
    return false;
  }
}

TDOX_LoadResult TDOX_Base::LastLoadResult() const {
  // The message is built from the stored code on each call; Ok gives an empty message.
  return {FLoadStatus, FLoadOffset, DescribeLoad(FLoadStatus, FLoadCode)};
}

void TDOX_Base::SetLoadResult(TDOX_LoadStatus Status, int32_t Offset, uint16_t Code) {
  FLoadStatus = Status;
  FLoadOffset = Offset;
  FLoadCode = Code;
}

// ---- Child records -----------------------------------------------------------------------------

void TDOX_Base::ChildNode_AddAndWrite(TXmlNode ANode, TDOX_Base* AObj) {
  if (!ANode || !AObj) return;
  // Appends a new element named after AObj's node name and lets AObj write into it.
  AObj->WriteToNode(ANode.append_child(DomText(AObj->FNodeName).c_str()));
}

void TDOX_Base::ChildNode_FindAndRead(TXmlNode ANode, TDOX_Base* AObj) {
  if (!ANode || !AObj) return;
  const TXmlNode Child = FindChild(ANode, AObj->FNodeName);
  // When no child of that name exists, AObj's ReadFromNode is not called, so its fields keep their
  // values.
  if (Child) AObj->ReadFromNode(Child);
}

// ---- Typed child elements ----------------------------------------------------------------------

std::string TDOX_Base::ChildNode_Read_AsString(TXmlNode ANode, std::string_view ANodeName,
                                               std::string_view Default) {
  // The child text is trimmed; an absent child returns Default untrimmed, as given.
  return ReadChild(ANode, ANodeName, std::string(Default), nullptr, kString);
}
bool TDOX_Base::ChildNode_Read_AsBoolean(TXmlNode ANode, std::string_view ANodeName, bool Default) {
  return ReadChild(ANode, ANodeName, Default, nullptr, kBoolean);
}
int32_t TDOX_Base::ChildNode_Read_AsInteger(TXmlNode ANode, std::string_view ANodeName, int32_t Default) {
  return ReadChild(ANode, ANodeName, Default, nullptr, kInt32);
}
int32_t TDOX_Base::ChildNode_Read_AsLongInt(TXmlNode ANode, std::string_view ANodeName, int32_t Default) {
  return ReadChild(ANode, ANodeName, Default, nullptr, kInt32);
}
int64_t TDOX_Base::ChildNode_Read_AsInt64(TXmlNode ANode, std::string_view ANodeName, int64_t Default) {
  return ReadChild(ANode, ANodeName, Default, nullptr, kInt64);
}
float TDOX_Base::ChildNode_Read_AsSingle(TXmlNode ANode, std::string_view ANodeName, float Default) {
  return ReadChild(ANode, ANodeName, Default, nullptr, kSingle);
}
double TDOX_Base::ChildNode_Read_AsDouble(TXmlNode ANode, std::string_view ANodeName, double Default) {
  return ReadChild(ANode, ANodeName, Default, nullptr, kDouble);
}
TDateTime TDOX_Base::ChildNode_Read_AsDateTime(TXmlNode ANode, std::string_view ANodeName,
                                               TDateTime Default) {
  return ReadChild(ANode, ANodeName, Default, nullptr, kDateTime);
}
TDateTime TDOX_Base::ChildNode_Read_AsDateTimeZ(TXmlNode ANode, std::string_view ANodeName,
                                                TDateTime Default) {
  return ReadChild(ANode, ANodeName, Default, nullptr, kDateTimeZ);
}

// These overloads also hand back the child they read through NewNode, null when it is absent.
std::string TDOX_Base::ChildNode_Read_AsString(TXmlNode ANode, std::string_view ANodeName,
                                               std::string_view Default, TXmlNode& NewNode) {
  return ReadChild(ANode, ANodeName, std::string(Default), &NewNode, kString);
}
bool TDOX_Base::ChildNode_Read_AsBoolean(TXmlNode ANode, std::string_view ANodeName, bool Default,
                                         TXmlNode& NewNode) {
  return ReadChild(ANode, ANodeName, Default, &NewNode, kBoolean);
}
int32_t TDOX_Base::ChildNode_Read_AsInteger(TXmlNode ANode, std::string_view ANodeName, int32_t Default,
                                            TXmlNode& NewNode) {
  return ReadChild(ANode, ANodeName, Default, &NewNode, kInt32);
}
int32_t TDOX_Base::ChildNode_Read_AsLongInt(TXmlNode ANode, std::string_view ANodeName, int32_t Default,
                                            TXmlNode& NewNode) {
  return ReadChild(ANode, ANodeName, Default, &NewNode, kInt32);
}
int64_t TDOX_Base::ChildNode_Read_AsInt64(TXmlNode ANode, std::string_view ANodeName, int64_t Default,
                                          TXmlNode& NewNode) {
  return ReadChild(ANode, ANodeName, Default, &NewNode, kInt64);
}
float TDOX_Base::ChildNode_Read_AsSingle(TXmlNode ANode, std::string_view ANodeName, float Default,
                                         TXmlNode& NewNode) {
  return ReadChild(ANode, ANodeName, Default, &NewNode, kSingle);
}
double TDOX_Base::ChildNode_Read_AsDouble(TXmlNode ANode, std::string_view ANodeName, double Default,
                                          TXmlNode& NewNode) {
  return ReadChild(ANode, ANodeName, Default, &NewNode, kDouble);
}
TDateTime TDOX_Base::ChildNode_Read_AsDateTime(TXmlNode ANode, std::string_view ANodeName, TDateTime Default,
                                               TXmlNode& NewNode) {
  return ReadChild(ANode, ANodeName, Default, &NewNode, kDateTime);
}
TDateTime TDOX_Base::ChildNode_Read_AsDateTimeZ(TXmlNode ANode, std::string_view ANodeName, TDateTime Default,
                                                TXmlNode& NewNode) {
  return ReadChild(ANode, ANodeName, Default, &NewNode, kDateTimeZ);
}

TXmlNode TDOX_Base::ChildNode_Write_AsString(TXmlNode ANode, std::string_view ANodeName,
                                             std::string_view Value) {
  // Trimmed before writing, matching the trimming on read.
  return WriteChild(ANode, ANodeName, Trim(Value));
}
TXmlNode TDOX_Base::ChildNode_Write_AsBoolean(TXmlNode ANode, std::string_view ANodeName, bool Value) {
  return WriteChild(ANode, ANodeName, BoolText(Value));
}
TXmlNode TDOX_Base::ChildNode_Write_AsInteger(TXmlNode ANode, std::string_view ANodeName, int32_t Value) {
  return WriteChild(ANode, ANodeName, std::to_string(Value));
}
TXmlNode TDOX_Base::ChildNode_Write_AsLongInt(TXmlNode ANode, std::string_view ANodeName, int32_t Value) {
  return WriteChild(ANode, ANodeName, std::to_string(Value));
}
TXmlNode TDOX_Base::ChildNode_Write_AsInt64(TXmlNode ANode, std::string_view ANodeName, int64_t Value) {
  return WriteChild(ANode, ANodeName, std::to_string(Value));
}
TXmlNode TDOX_Base::ChildNode_Write_AsSingle(TXmlNode ANode, std::string_view ANodeName, float Value) {
  // The float is widened to double before formatting, so it may show more digits than were typed.
  return WriteChild(ANode, ANodeName, FormatGeneral(Value));
}
TXmlNode TDOX_Base::ChildNode_Write_AsDouble(TXmlNode ANode, std::string_view ANodeName, double Value) {
  return WriteChild(ANode, ANodeName, FormatGeneral(Value));
}
TXmlNode TDOX_Base::ChildNode_Write_AsDateTime(TXmlNode ANode, std::string_view ANodeName, TDateTime Value) {
  return WriteChild(ANode, ANodeName, TDateTimeTool::DateTime_ToString(Value));
}
TXmlNode TDOX_Base::ChildNode_Write_AsDateTimeZ(TXmlNode ANode, std::string_view ANodeName, TDateTime Value) {
  return WriteChild(ANode, ANodeName, TDateTimeTool::DateTimeZ_ToString(Value));
}

// ---- Attributes --------------------------------------------------------------------------------

std::string TDOX_Base::Attribute_Read_AsString(TXmlNode ANode, std::string_view AAttributeName,
                                               std::string_view Default) {
  // Attribute strings are read untrimmed, unlike ChildNode_Read_AsString.
  return ReadAttribute(ANode, AAttributeName, std::string(Default), kRawString);
}
bool TDOX_Base::Attribute_Read_AsBoolean(TXmlNode ANode, std::string_view AAttributeName, bool Default) {
  return ReadAttribute(ANode, AAttributeName, Default, kBoolean);
}
int32_t TDOX_Base::Attribute_Read_AsInteger(TXmlNode ANode, std::string_view AAttributeName,
                                            int32_t Default) {
  return ReadAttribute(ANode, AAttributeName, Default, kInt32);
}
int32_t TDOX_Base::Attribute_Read_AsLongInt(TXmlNode ANode, std::string_view AAttributeName,
                                            int32_t Default) {
  return ReadAttribute(ANode, AAttributeName, Default, kInt32);
}
float TDOX_Base::Attribute_Read_AsSingle(TXmlNode ANode, std::string_view AAttributeName, float Default) {
  return ReadAttribute(ANode, AAttributeName, Default, kSingle);
}
double TDOX_Base::Attribute_Read_AsDouble(TXmlNode ANode, std::string_view AAttributeName, double Default) {
  return ReadAttribute(ANode, AAttributeName, Default, kDouble);
}
TDateTime TDOX_Base::Attribute_Read_AsDate(TXmlNode ANode, std::string_view AAttributeName,
                                           TDateTime Default) {
  return ReadAttribute(ANode, AAttributeName, Default, kDate);
}
TDateTime TDOX_Base::Attribute_Read_AsTime(TXmlNode ANode, std::string_view AAttributeName,
                                           TDateTime Default) {
  return ReadAttribute(ANode, AAttributeName, Default, kTime);
}
TDateTime TDOX_Base::Attribute_Read_AsDateTime(TXmlNode ANode, std::string_view AAttributeName,
                                               TDateTime Default) {
  return ReadAttribute(ANode, AAttributeName, Default, kDateTime);
}
TDateTime TDOX_Base::Attribute_Read_AsDateTimeZ(TXmlNode ANode, std::string_view AAttributeName,
                                                TDateTime Default) {
  return ReadAttribute(ANode, AAttributeName, Default, kDateTimeZ);
}

void TDOX_Base::Attribute_Write_AsString(TXmlNode ANode, std::string_view AAttributeName,
                                         std::string_view Value) {
  // Written as given; attribute strings are never trimmed.
  WriteAttribute(ANode, AAttributeName, Value);
}
void TDOX_Base::Attribute_Write_AsBoolean(TXmlNode ANode, std::string_view AAttributeName, bool Value) {
  WriteAttribute(ANode, AAttributeName, BoolText(Value));
}
void TDOX_Base::Attribute_Write_AsInteger(TXmlNode ANode, std::string_view AAttributeName, int32_t Value) {
  WriteAttribute(ANode, AAttributeName, std::to_string(Value));
}
void TDOX_Base::Attribute_Write_AsLongInt(TXmlNode ANode, std::string_view AAttributeName, int32_t Value) {
  WriteAttribute(ANode, AAttributeName, std::to_string(Value));
}
void TDOX_Base::Attribute_Write_AsSingle(TXmlNode ANode, std::string_view AAttributeName, float Value) {
  WriteAttribute(ANode, AAttributeName, FormatGeneral(Value));
}
void TDOX_Base::Attribute_Write_AsDouble(TXmlNode ANode, std::string_view AAttributeName, double Value) {
  WriteAttribute(ANode, AAttributeName, FormatGeneral(Value));
}
void TDOX_Base::Attribute_Write_AsDate(TXmlNode ANode, std::string_view AAttributeName, TDateTime Value) {
  WriteAttribute(ANode, AAttributeName, TDateTimeTool::Date_ToString(Value));
}
void TDOX_Base::Attribute_Write_AsTime(TXmlNode ANode, std::string_view AAttributeName, TDateTime Value) {
  WriteAttribute(ANode, AAttributeName, TDateTimeTool::Time_ToString(Value));
}
void TDOX_Base::Attribute_Write_AsDateTime(TXmlNode ANode, std::string_view AAttributeName, TDateTime Value) {
  WriteAttribute(ANode, AAttributeName, TDateTimeTool::DateTime_ToString(Value));
}
void TDOX_Base::Attribute_Write_AsDateTimeZ(TXmlNode ANode, std::string_view AAttributeName,
                                            TDateTime Value) {
  WriteAttribute(ANode, AAttributeName, TDateTimeTool::DateTimeZ_ToString(Value));
}

// All character data inside the element, that of nested elements included, in document order.
std::string TDOX_Base::Node_Text(TXmlNode Element) {
  std::string Text;
  // Depth-first walk without recursion: step down to a first child when there is one, else climb
  // until a node has a next sibling or the walk is back at Element.
  TXmlNode Cur = Element.first_child();
  while (Cur) {
    // Comments, processing instructions and element names add nothing to the text.
    if (Cur.type() == pugi::node_pcdata || Cur.type() == pugi::node_cdata) Text += Cur.value();
    if (Cur.first_child()) {
      Cur = Cur.first_child();
      continue;
    }
    while (Cur != Element && !Cur.next_sibling()) Cur = Cur.parent();
    // Back at Element means every descendant has been visited; an element without children never
    // enters the loop and gives "".
    if (Cur == Element) break;
    Cur = Cur.next_sibling();
  }
  return Text;
}
