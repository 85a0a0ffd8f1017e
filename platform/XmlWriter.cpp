/*
 * Serializes a pugixml tree to XML bytes, and offers the same character escaping and name checks
 * on their own. TWriter walks the tree from Document through Element and Node, appending straight
 * to the caller's string. All character data passes through AppendChars, which copies unchanged
 * runs and rewrites escapes and line breaks by TEscape kind, and every name passes through IsName.
 * Any refusal returns false up the chain, and WriteDocument and AppendOrKeep then cut the string
 * back to its length before the call.
 */
#include "platform/XmlWriter.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

// Decodes the code point at S[I] and advances I; false for anything but well-formed UTF-8 (overlong
// forms, surrogates and values above U+10FFFF included).
bool NextCodePoint(std::string_view S, size_t& I, char32_t& Cp) {
  // The caller must pass I < S.size(): S[I] is read before any length check.
  const auto Byte = [&](size_t K) { return static_cast<unsigned char>(S[K]); };
  const unsigned char B0 = Byte(I);
  if (B0 < 0x80) {
    Cp = B0;
    ++I;
    return true;
  }
  // The lead byte gives the sequence length, its payload bits and the smallest value that length
  // may encode; e.g. E2 82 AC gives Len 3 and Cp 2, then 0x82, then 0x20AC.
  size_t Len;
  char32_t Min;
  if ((B0 & 0xE0) == 0xC0) {
    Len = 2, Cp = B0 & 0x1F, Min = 0x80;
  } else if ((B0 & 0xF0) == 0xE0) {
    Len = 3, Cp = B0 & 0x0F, Min = 0x800;
  } else if ((B0 & 0xF8) == 0xF0) {
    Len = 4, Cp = B0 & 0x07, Min = 0x10000;
  } else {
    // A continuation byte (10xxxxxx) or F8..FF cannot start a sequence.
    return false;
  }
  // A sequence cut off by the end of S.
  if (S.size() - I < Len) return false;
  for (size_t K = 1; K < Len; ++K) {
    const unsigned char B = Byte(I + K);
    if ((B & 0xC0) != 0x80) return false;
    Cp = (Cp << 6) | (B & 0x3F);
  }
  // Min rejects overlong forms: C0 80 decodes to 0, which is below 0x80 and so refused.
  if (Cp < Min || Cp > 0x10FFFF || (Cp >= 0xD800 && Cp <= 0xDFFF)) return false;
  I += Len;
  return true;
}

// Takes decoded code points: tab, LF and CR are the only controls below 0x20 that pass.
bool IsRefused(char32_t Cp) {
  return (Cp < 0x20 && Cp != 0x09 && Cp != 0x0A && Cp != 0x0D) || Cp == 0xFFFE || Cp == 0xFFFF;
}

// Takes a decoded code point, so names must go through NextCodePoint first, as IsName does.
bool IsNameStart(char32_t C) {
  return C == ':' || (C >= 'A' && C <= 'Z') || C == '_' || (C >= 'a' && C <= 'z') ||
         (C >= 0xC0 && C <= 0xD6) || (C >= 0xD8 && C <= 0xF6) || (C >= 0xF8 && C <= 0x2FF) ||
         (C >= 0x370 && C <= 0x37D) || (C >= 0x37F && C <= 0x1FFF) || (C >= 0x200C && C <= 0x200D) ||
         (C >= 0x2070 && C <= 0x218F) || (C >= 0x2C00 && C <= 0x2FEF) || (C >= 0x3001 && C <= 0xD7FF) ||
         (C >= 0xF900 && C <= 0xFDCF) || (C >= 0xFDF0 && C <= 0xFFFD) || (C >= 0x10000 && C <= 0xEFFFF);
}

bool IsNameChar(char32_t C) {
  return IsNameStart(C) || C == '-' || C == '.' || (C >= '0' && C <= '9') || C == 0xB7 ||
         (C >= 0x300 && C <= 0x36F) || (C >= 0x203F && C <= 0x2040);
}

enum class TEscape { Text, Attribute, Verbatim };

// The bytes at which a run of bytes that is copied unchanged stops, per kind: controls (tab and line
// breaks included), every byte of a multi-byte sequence, and the characters that kind escapes.
using TStops = std::array<bool, 256>;
// Bytes of 0x80 and up all stop a run so that multi-byte sequences are validated before they are
// copied.
constexpr TStops MakeStops(TEscape Kind) {
  TStops Stops{};
  for (int B = 0; B < 0x20; ++B) Stops[B] = true;
  for (int B = 0x80; B < 0x100; ++B) Stops[B] = true;
  if (Kind != TEscape::Verbatim) Stops['&'] = Stops['<'] = Stops['>'] = true;
  if (Kind == TEscape::Attribute) Stops['"'] = true;
  return Stops;
}
// Indexed by static_cast<int>(TEscape), so the entries must keep the order of the enumerators.
constexpr TStops kStops[] = {MakeStops(TEscape::Text), MakeStops(TEscape::Attribute),
                             MakeStops(TEscape::Verbatim)};

// WasCRLF and IsCR describe the break found in the input; only DoNotProcess uses them, to write
// back the same break.
void AppendLineBreak(std::string& Out, TEscape Kind, TXmlWriterLineBreak LineBreak, bool WasCRLF, bool IsCR) {
  const bool Attr = Kind == TEscape::Attribute;
  switch (LineBreak) {
    case TXmlWriterLineBreak::LF:
      Out += Attr ? "&#xA;" : "\n";
      break;
    case TXmlWriterLineBreak::CR:
      Out += Attr ? "&#xD;" : "\r";
      break;
    case TXmlWriterLineBreak::CRLF:
      Out += Attr ? "&#xD;&#xA;" : "\r\n";
      break;
    case TXmlWriterLineBreak::DoNotProcess:
      if (WasCRLF) {
        Out += Attr ? "&#xD;&#xA;" : "\r\n";
      } else if (IsCR) {
        Out += Attr ? "&#xD;" : "\r";
      } else {
        Out += Attr ? "&#xA;" : "\n";
      }
      break;
  }
}

// Eight bytes at once: true when one of them is a stop byte of that kind (bit tricks on a word: a
// byte below 0x20, a byte from 0x80 up, or a byte equal to one of the escaped characters).
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;
// Subtracting 1 from a zero byte makes it 0xFF, setting bit 7 where ~W also has it set, so only a
// zero byte can leave a high bit after both masks.
constexpr bool HasZeroByte(uint64_t W) {
  return ((W - kOnes) & ~W & kHighs) != 0;
}
constexpr bool HasByte(uint64_t W, unsigned char C) {
  // XOR with C in every byte turns exactly the bytes equal to C into zero.
  return HasZeroByte(W ^ (kOnes * C));
}
// A true result only sends AppendChars to its byte-by-byte checks, which skip bytes that are not
// stops.
bool WordHasStop(uint64_t W, TEscape Kind) {
  // Any high bit means a byte of 0x80 or more; the second test is the zero-byte trick with 0x20
  // subtracted per byte, true for a byte below 0x20.
  if ((W & kHighs) != 0 || ((W - kOnes * 0x20) & ~W & kHighs) != 0) return true;
  if (Kind == TEscape::Verbatim) return false;
  if (HasByte(W, '&') || HasByte(W, '<') || HasByte(W, '>')) return true;
  return Kind == TEscape::Attribute && HasByte(W, '"');
}

// Appends character data with the escapes of its kind; Verbatim (comments, CDATA, processing
// instructions) only checks characters and converts line breaks. False on a character XML cannot
// carry or bytes that are not well-formed UTF-8; Out then holds part of S. Bytes that stay as they
// are go out in runs, multi-byte characters included once checked.
bool AppendChars(std::string& Out, std::string_view S, TEscape Kind, TXmlWriterLineBreak LineBreak) {
  const TStops& Stops = kStops[static_cast<int>(Kind)];
  const size_t N = S.size();
  size_t Run = 0;
  size_t I = 0;
  while (I < N) {
    uint64_t Word;
    // Skips eight bytes at a time while none of them needs a look.
    while (N - I >= sizeof Word && (std::memcpy(&Word, S.data() + I, sizeof Word), !WordHasStop(Word, Kind)))
      I += sizeof Word;
    if (I == N) break;
    const unsigned char B = static_cast<unsigned char>(S[I]);
    // A plain byte stays in the pending run.
    if (!Stops[B]) {
      ++I;
      continue;
    }
    if (B >= 0x80) {
      char32_t Cp;
      if (!NextCodePoint(S, I, Cp) || IsRefused(Cp)) return false;
      continue;
    }
    // Flushes the pending run before the replacement for B.
    Out.append(S.data() + Run, I - Run);
    ++I;
    switch (B) {
      case '\r': {
        // CR followed by LF is one break: with LF as the option, "a\r\nb" becomes "a\nb", not two
        // LFs.
        const bool Pair = I < N && S[I] == '\n';
        if (Pair) ++I;
        AppendLineBreak(Out, Kind, LineBreak, Pair, true);
        break;
      }
      case '\n':
        AppendLineBreak(Out, Kind, LineBreak, false, false);
        break;
      case '\t':
        Out += Kind == TEscape::Attribute ? "&#9;" : "\t";
        break;
      case '&':
        Out += "&amp;";
        break;
      case '<':
        Out += "&lt;";
        break;
      case '>':
        Out += "&gt;";
        break;
      case '"':
        Out += "&quot;";
        break;
      // The remaining bytes below 0x20 are characters XML cannot carry.
      default:  // the other controls
        return false;
    }
    Run = I;
  }
  // Copies the last pending run; for input with no stop bytes this is the only append.
  Out.append(S.data() + Run, N - Run);
  return true;
}

class TWriter {
 public:
  TWriter(const TXmlWriterOptions& Options, std::string& Out) : FOptions(Options), FOut(Out) {}

  // Top-level nodes are separated by NewLine(0), so the BOM and the first node share the first
  // line. A declaration is only accepted as the first node, and the document is refused unless
  // exactly one element is found.
  bool Document(const pugi::xml_document& Doc) {
    if (FOptions.WriteBOM) FOut += "\xEF\xBB\xBF";
    int Elements = 0;
    bool First = true;
    for (pugi::xml_node N = Doc.first_child(); N; N = N.next_sibling()) {
      if (!First) NewLine(0);
      switch (N.type()) {
        case pugi::node_declaration:
          if (!First || !Declaration(N)) return false;
          break;
        case pugi::node_element:
          ++Elements;
          if (!Element(N, 0)) return false;
          break;
        case pugi::node_comment:
        case pugi::node_pi:
          if (!Node(N, 0)) return false;
          break;
        default:  // text outside the root, document types
          return false;
      }
      First = false;
    }
    return Elements == 1;
  }

 private:
  const TXmlWriterOptions& FOptions;
  std::string& FOut;

  // Flat writes the break without blanks; DoNotProcess falls through to LF here.
  void NewLine(int Depth) {
    if (FOptions.Indent == TXmlWriterIndent::None) return;
    FOut += FOptions.LineBreak == TXmlWriterLineBreak::CR     ? "\r"
            : FOptions.LineBreak == TXmlWriterLineBreak::CRLF ? "\r\n"
                                                              : "\n";
    if (FOptions.Indent == TXmlWriterIndent::Indent) FOut.append(static_cast<size_t>(Depth) * 2, ' ');
  }

  bool Name(const char* S) {
    if (!TXmlWriter::IsName(S)) return false;
    FOut += S;
    return true;
  }

  bool Chars(std::string_view S, TEscape Kind) { return AppendChars(FOut, S, Kind, FOptions.LineBreak); }

  // Each attribute is compared with all earlier ones, so a duplicate name fails the write; the
  // cost grows with the square of the count.
  bool Attributes(pugi::xml_node N) {
    for (pugi::xml_attribute A = N.first_attribute(); A; A = A.next_attribute()) {
      for (pugi::xml_attribute B = N.first_attribute(); B != A; B = B.next_attribute()) {
        if (std::strcmp(A.name(), B.name()) == 0) return false;  // not well-formed
      }
      FOut += ' ';
      if (!Name(A.name())) return false;
      FOut += "=\"";
      if (!Chars(A.value(), TEscape::Attribute)) return false;
      FOut += '"';
    }
    return true;
  }

  bool Declaration(pugi::xml_node N) {
    FOut += "<?xml";
    if (!Attributes(N)) return false;
    FOut += "?>";
    return true;
  }

  // Text nodes with no characters are ignored, both for deciding between "<a/>" and a closing tag
  // and when writing children.
  static bool IsEmptyText(pugi::xml_node N) {
    return (N.type() == pugi::node_pcdata || N.type() == pugi::node_cdata) && *N.value() == '\0';
  }

  bool Element(pugi::xml_node N, int Depth) {
    FOut += '<';
    if (!Name(N.name()) || !Attributes(N)) return false;
    bool HasContent = false;
    // OnlyMarkup stays true unless a non-empty text or CDATA child exists; only then are children
    // put on lines of their own, so layout never adds white space inside text.
    bool OnlyMarkup = true;
    for (pugi::xml_node C = N.first_child(); C; C = C.next_sibling()) {
      if (IsEmptyText(C)) continue;
      HasContent = true;
      if (C.type() == pugi::node_pcdata || C.type() == pugi::node_cdata) OnlyMarkup = false;
    }
    if (!HasContent) {
      FOut += "/>";
      return true;
    }
    FOut += '>';
    for (pugi::xml_node C = N.first_child(); C; C = C.next_sibling()) {
      if (IsEmptyText(C)) continue;
      if (OnlyMarkup) NewLine(Depth + 1);
      if (!Node(C, Depth + 1)) return false;
    }
    if (OnlyMarkup) NewLine(Depth);
    FOut += "</";
    // The name was already checked by Name when the opening tag was written.
    FOut += N.name();
    FOut += '>';
    return true;
  }

  bool Node(pugi::xml_node N, int Depth) {
    switch (N.type()) {
      case pugi::node_element:
        return Element(N, Depth);
      case pugi::node_pcdata:
        return Chars(N.value(), TEscape::Text);
      case pugi::node_cdata: {
        // "]]>" cannot stand inside a section: split it across two.
        std::string_view V = N.value();
        FOut += "<![CDATA[";
        // Splits after "]]", e.g. "a]]>b" writes "<![CDATA[a]]]]><![CDATA[>b]]>", so no section
        // holds "]]>".
        for (size_t P; (P = V.find("]]>")) != std::string_view::npos; V.remove_prefix(P + 2)) {
          if (!Chars(V.substr(0, P + 2), TEscape::Verbatim)) return false;
          FOut += "]]><![CDATA[";
        }
        if (!Chars(V, TEscape::Verbatim)) return false;
        FOut += "]]>";
        return true;
      }
      case pugi::node_comment: {
        const std::string_view V = N.value();
        // A trailing '-' would meet the closing "-->" and form "--".
        if (V.find("--") != std::string_view::npos || (!V.empty() && V.back() == '-')) return false;
        FOut += "<!--";
        if (!Chars(V, TEscape::Verbatim)) return false;
        FOut += "-->";
        return true;
      }
      case pugi::node_pi: {
        const std::string_view Target = N.name();
        const std::string_view V = N.value();
        // The target "xml" in any case is refused, since it is reserved for the declaration.
        if (Target.size() == 3 && (Target[0] | 0x20) == 'x' && (Target[1] | 0x20) == 'm' &&
            (Target[2] | 0x20) == 'l') {
          return false;
        }
        if (V.find("?>") != std::string_view::npos) return false;
        FOut += "<?";
        if (!Name(N.name())) return false;
        if (!V.empty()) {
          FOut += ' ';
          if (!Chars(V, TEscape::Verbatim)) return false;
        }
        FOut += "?>";
        return true;
      }
      default:
        return false;
    }
  }
};

}  // namespace

bool TXmlWriter::WriteDocument(const pugi::xml_document& Doc, std::string& Out,
                               const TXmlWriterOptions& Options) {
  // TWriter keeps references to Options and Out and writes into Out as it goes, so a failure
  // truncates Out back to Mark.
  const size_t Mark = Out.size();
  TWriter Writer(Options, Out);
  if (Writer.Document(Doc)) return true;
  Out.resize(Mark);
  return false;
}

namespace {
// AppendChars may leave part of S in Out on failure; resizing to Mark undoes that.
bool AppendOrKeep(std::string& Out, std::string_view S, TEscape Kind, TXmlWriterLineBreak LineBreak) {
  const size_t Mark = Out.size();
  if (AppendChars(Out, S, Kind, LineBreak)) return true;
  Out.resize(Mark);
  return false;
}
}  // namespace

bool TXmlWriter::AppendText(std::string& Out, std::string_view Text, TXmlWriterLineBreak LineBreak) {
  return AppendOrKeep(Out, Text, TEscape::Text, LineBreak);
}

bool TXmlWriter::AppendAttributeValue(std::string& Out, std::string_view Value,
                                      TXmlWriterLineBreak LineBreak) {
  return AppendOrKeep(Out, Value, TEscape::Attribute, LineBreak);
}

bool TXmlWriter::IsName(std::string_view Name) {
  if (Name.empty()) return false;
  size_t I = 0;
  bool First = true;
  while (I < Name.size()) {
    char32_t Cp;
    if (!NextCodePoint(Name, I, Cp)) return false;
    if (!(First ? IsNameStart(Cp) : IsNameChar(Cp))) return false;
    First = false;
  }
  return true;
}

// Unlike AppendChars, this also sends ASCII controls through IsRefused, with the same result: only
// tab, LF and CR pass.
bool TXmlWriter::IsAllowedText(std::string_view Text) {
  size_t I = 0;
  while (I < Text.size()) {
    char32_t Cp;
    if (!NextCodePoint(Text, I, Cp) || IsRefused(Cp)) return false;
  }
  return true;
}
