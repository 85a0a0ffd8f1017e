// The iTunes library generator (see the header). Every choice comes from splitmix64 streams and
// integer arithmetic, so the same options give the same bytes on every machine.

#include "bench/libgen/ItunesLibraryGenerator.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using std::string;
using std::string_view;

// ---------------------------------------------------------------------------------------------------------
// Random numbers: splitmix64; no std distributions (their results differ between standard libraries).

class TRandom {
 public:
  // The whole state is one 64-bit counter, so two generators seeded alike give identical
  // sequences, and copying a TRandom forks its stream.
  explicit TRandom(uint64_t ASeed) : FState(ASeed) {}
  // splitmix64: advance the counter by a fixed odd step, then scramble it with two
  // multiply-xorshift rounds. Each call changes the state exactly once, so the number of calls
  // made so far decides every later value.
  uint64_t Next() {
    uint64_t z = (FState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives a value in [0, N) by remainder. N == 0 gives 0 without calling Next, so the state does
  // not advance.
  uint64_t Below(uint64_t N) { return N == 0 ? 0 : Next() % N; }
  int64_t Range(int64_t Lo, int64_t Hi) {
    // Both ends are inclusive: Range(1, 5) draws Below(5) and yields 1..5. When Hi <= Lo it
    // returns Lo through Below(1), so a collapsed window still consumes a draw but always gives
    // Lo.
    return Hi <= Lo ? Lo : Lo + static_cast<int64_t>(Below(static_cast<uint64_t>(Hi - Lo) + 1));
  }
  // True with probability N in 1000: PerMille(250) is true when the draw falls in 0..249. N of 0
  // is never true and N of 1000 always is, and each call consumes one draw.
  bool PerMille(int N) { return Below(1000) < static_cast<uint64_t>(N); }
  template <typename T, size_t N>
  const T& Pick(const T (&A)[N]) {
    // Picks an element of a built-in array by a uniform index. N comes from the array type, so a
    // pool can grow without touching its callers, though any change of size changes later draws.
    return A[Below(N)];
  }

 private:
  uint64_t FState;
};

// ---------------------------------------------------------------------------------------------------------
// UTF-8 and canonical decomposition (NFD) of the characters the name pools use, as HFS+ stores file names.

void AppendUtf8(string& Out, char32_t C) {
  // Standard UTF-8 encoding by range: one byte below 0x80, two below 0x800, three below 0x10000,
  // four otherwise. Example: 0xE9 gives 0xC0|3 = 0xC3 and then 0x80|0x29 = 0xA9.
  if (C < 0x80) {
    Out += static_cast<char>(C);
  } else if (C < 0x800) {
    Out += static_cast<char>(0xC0 | (C >> 6));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else if (C < 0x10000) {
    Out += static_cast<char>(0xE0 | (C >> 12));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (C >> 18));
    Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  }
}

// Decodes the code point at S[I] and advances I; a stray byte comes back as itself.
char32_t NextCodePoint(string_view S, size_t& I) {
  const auto b = static_cast<unsigned char>(S[I]);
  // The length comes from the lead byte alone, and continuation bytes are not checked. A lone
  // continuation byte (0x80..0xBF) counts as length 1 and is returned as its own value.
  int len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  if (I + len > S.size()) len = 1;
  char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  // Example: "é" is C3 A9. c starts as 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9.
  for (int k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(S[I + k]) & 0x3F);
  I += len;
  return c;
}

// A precomposed code point, the base letter and the single combining mark it splits into.
struct TDecomposition {
  char32_t Composed, Base, Mark;
};

// Lists only decompositions into one base and one mark. A code point missing here and outside the
// Hangul and kana ranges below is written unchanged.
constexpr TDecomposition kDecompositions[] = {
    {0xC0, 'A', 0x300},  {0xC1, 'A', 0x301},    {0xC2, 'A', 0x302},    {0xC4, 'A', 0x308},
    {0xC5, 'A', 0x30A},  {0xC7, 'C', 0x327},    {0xC8, 'E', 0x300},    {0xC9, 'E', 0x301},
    {0xCA, 'E', 0x302},  {0xCD, 'I', 0x301},    {0xD1, 'N', 0x303},    {0xD3, 'O', 0x301},
    {0xD6, 'O', 0x308},  {0xDA, 'U', 0x301},    {0xDC, 'U', 0x308},    {0xE0, 'a', 0x300},
    {0xE1, 'a', 0x301},  {0xE2, 'a', 0x302},    {0xE4, 'a', 0x308},    {0xE5, 'a', 0x30A},
    {0xE7, 'c', 0x327},  {0xE8, 'e', 0x300},    {0xE9, 'e', 0x301},    {0xEA, 'e', 0x302},
    {0xEB, 'e', 0x308},  {0xED, 'i', 0x301},    {0xEE, 'i', 0x302},    {0xEF, 'i', 0x308},
    {0xF1, 'n', 0x303},  {0xF3, 'o', 0x301},    {0xF4, 'o', 0x302},    {0xF6, 'o', 0x308},
    {0xFA, 'u', 0x301},  {0xFB, 'u', 0x302},    {0xFC, 'u', 0x308},    {0x10D, 'c', 0x30C},
    {0x11B, 'e', 0x30C}, {0x14D, 'o', 0x304},   {0x159, 'r', 0x30C},   {0x161, 's', 0x30C},
    {0x17E, 'z', 0x30C}, {0x419, 0x418, 0x306}, {0x439, 0x438, 0x306}, {0x451, 0x435, 0x308},
};

// Writes the canonical decomposition of C (Latin, Cyrillic, kana with voicing marks, Hangul syllables).
void AppendDecomposed(string& Out, char32_t C) {
  // A linear scan of a short table, run once per non-ASCII code point.
  for (const auto& d : kDecompositions) {
    if (d.Composed == C) {
      AppendUtf8(Out, d.Base);
      AppendUtf8(Out, d.Mark);
      return;
    }
  }
  // Hangul syllables follow the Unicode arithmetic. With s the offset from 0xAC00, the lead
  // consonant is s / 588, the vowel (s % 588) / 28 and the trailing consonant s % 28, which is
  // left out when zero. Example: 0xAC01 gives s = 1, which yields 0x1100, 0x1161 and 0x11A8.
  if (C >= 0xAC00 && C <= 0xD7A3) {
    const char32_t s = C - 0xAC00;
    AppendUtf8(Out, 0x1100 + s / 588);
    AppendUtf8(Out, 0x1161 + (s % 588) / 28);
    if (s % 28 != 0) AppendUtf8(Out, 0x11A7 + s % 28);
    return;
  }
  if (C >= 0x3040 && C <= 0x30FF) {
    // Katakana lie 0x60 above the matching hiragana. The voicing rules are therefore written once
    // for hiragana, and the offset is added back when the base is written.
    const char32_t katakana = C >= 0x30A0 ? 0x60 : 0;
    const char32_t k = C - katakana;  // the hiragana of the same sound
    char32_t base = 0, mark = 0;
    // In this run the voiced kana sits at an odd offset from 0x304B, with its base one below it.
    // Example: 0x304C becomes 0x304B followed by the voicing mark 0x3099.
    if (k >= 0x304C && k <= 0x3062 && (k - 0x304B) % 2 == 1) base = k - 1, mark = 0x3099;
    if (k >= 0x3065 && k <= 0x3069 && (k - 0x3064) % 2 == 1) base = k - 1, mark = 0x3099;
    // Here the sounds come in threes from 0x306F: offset 1 is voiced (mark 0x3099), offset 2 is
    // semi-voiced (mark 0x309A) and offset 0 is plain. Example: 0x3071 has offset 2, so it becomes
    // 0x306F plus 0x309A.
    if (k >= 0x3070 && k <= 0x307D && (k - 0x306F) % 3 != 0) {
      mark = (k - 0x306F) % 3 == 1 ? 0x3099 : 0x309A;
      base = k - (k - 0x306F) % 3;
    }
    // A single voiced kana outside the regular runs, mapped explicitly.
    if (k == 0x3094) base = 0x3046, mark = 0x3099;
    // mark stays 0 for kana without a voicing mark, and these fall through to be written
    // unchanged.
    if (mark != 0) {
      AppendUtf8(Out, base + katakana);
      AppendUtf8(Out, mark);
      return;
    }
  }
  AppendUtf8(Out, C);
}

string ToNfd(string_view S) {
  // All-ASCII input has nothing to decompose, so it comes back as a plain copy.
  if (std::all_of(S.begin(), S.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return string(S);
  string out;
  out.reserve(S.size() + 8);
  // NextCodePoint advances i itself. Each code point is decomposed or copied on its own, so
  // combining marks already present pass through as they are.
  for (size_t i = 0; i < S.size();) AppendDecomposed(out, NextCodePoint(S, i));
  return out;
}

// Locate uses this to skip decomposing pure-ASCII path tails, which would come out unchanged
// anyway.
bool IsAscii(string_view S) {
  return std::all_of(S.begin(), S.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ---------------------------------------------------------------------------------------------------------
// Texts as iTunes writes them: XML text with numeric references, file URLs with UTF-8 percent escapes.

void AppendXmlText(string& Out, string_view S) {
  // start marks the first character not yet copied, so a run without special characters is
  // appended in one piece.
  size_t start = 0;
  for (size_t i = 0; i < S.size(); ++i) {
    // Only &, < and > are replaced, with decimal references, while quotes and apostrophes stay
    // literal in element text. Example: "A&B" becomes "A&#38;B".
    const char* ref = S[i] == '&' ? "&#38;" : S[i] == '<' ? "&#60;" : S[i] == '>' ? "&#62;" : nullptr;
    if (ref == nullptr) continue;
    Out.append(S.substr(start, i - start));
    Out += ref;
    start = i + 1;
  }
  // Copies the tail after the last replaced character, or the whole text when none was found.
  Out.append(S.substr(start));
}

void AppendUrlPath(string& Out, string_view Path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Works on bytes, so a multi-byte UTF-8 character is escaped byte by byte: "é" (C3 A9) becomes
  // %C3%A9, and a blank becomes %20.
  for (char ch : Path) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        (c != 0 && std::strchr("-._~!$&'()*+,;=:@/", c) != nullptr)) {
      Out += ch;
    } else {
      Out += '%';
      Out += kHex[c >> 4];
      Out += kHex[c & 15];
    }
  }
}

string FileUrl(string_view Path) {
  string url = "file://localhost";
  AppendUrlPath(url, Path);
  return url;
}

void AppendInt(string& Out, int64_t V) {
  // 24 bytes hold the longest int64, which is 20 characters with its minus sign.
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, V);
  Out.append(buf, res.ptr);
}

// Dates: seconds since 1970 (UTC) <-> civil dates (proleptic Gregorian), without the C library's zones.
int64_t DaysFromCivil(int64_t Y, int64_t M, int64_t D) {
  // Moving January and February to the previous year starts each year on 1 March, so the leap day
  // falls at the year's end. Worked for 1970-01-01: Y becomes 1969, era 4, yoe 369, doy
  // (153*10+2)/5 = 306 and doe 369*365 + 92 - 3 + 306 = 135080. Then 4*146097 + 135080 - 719468 =
  // 0.
  Y -= M <= 2;
  // Floor division, so years before 0 fall into the right 400-year era.
  const int64_t era = (Y >= 0 ? Y : Y - 399) / 400;
  const int64_t yoe = Y - era * 400;
  const int64_t doy = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void AppendIsoDate(string& Out, int64_t Unix) {
  // Floor division, so negative times fall on the previous day. Unix -1 gives days -1 and secs
  // 86399, which prints as 1969-12-31T23:59:59Z.
  int64_t days = Unix >= 0 ? Unix / 86400 : (Unix - 86399) / 86400;
  int64_t secs = Unix - days * 86400;
  // Counts days from 0000-03-01, reversing the last step of DaysFromCivil.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  // Year of the era from the day of the era, taking out the leap days every 4, 100 and 400 years
  // (1460, 36524 and 146096 days).
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  // Months are counted from March (mp 0) in the shifted calendar. January and February (mp 10 and
  // 11) belong to the next civil year, hence the + (m <= 2) on y.
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", static_cast<int>(y), static_cast<int>(m),
                static_cast<int>(d), static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                static_cast<int>(secs % 60));
  Out += buf;
}

// WriteTrack adds this and the zone offset to UTC seconds for "Play Date". The result is local
// seconds since 1904.
constexpr int64_t kMacEpochOffset = 2082844800;  // seconds from 1904-01-01 to 1970-01-01 ("Play Date")

void AppendBase64Lines(string& Out, string_view Bytes, int Indent) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  string b64;
  // Each 3-byte group becomes 4 characters, and a short last group is padded with "=". Example:
  // the 92 bytes of Smart Info make 30 full groups plus 2 bytes, 124 characters in all.
  for (size_t i = 0; i < Bytes.size(); i += 3) {
    uint32_t v = static_cast<unsigned char>(Bytes[i]) << 16;
    if (i + 1 < Bytes.size()) v |= static_cast<unsigned char>(Bytes[i + 1]) << 8;
    if (i + 2 < Bytes.size()) v |= static_cast<unsigned char>(Bytes[i + 2]);
    b64 += kAlphabet[(v >> 18) & 63];
    b64 += kAlphabet[(v >> 12) & 63];
    b64 += i + 1 < Bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    b64 += i + 2 < Bytes.size() ? kAlphabet[v & 63] : '=';
  }
  // Each line holds 60 characters, indented by Indent tabs, so the 124 characters above become
  // lines of 60, 60 and 4. Empty input writes no line at all.
  for (size_t i = 0; i < b64.size(); i += 60) {
    Out.append(Indent, '\t');
    Out.append(b64, i, 60);
    Out += '\n';
  }
}

// ---------------------------------------------------------------------------------------------------------
// Property-list writer: iTunes layout (tab indentation, "<key>..</key><value>" on one line, LF).

class TPlistWriter {
 public:
  // Reserves the flush threshold plus 64 KiB of slack, so a buffer that crosses the threshold
  // between MaybeFlush calls usually fits without reallocating.
  explicit TPlistWriter(FILE* AFile) : FFile(AFile) { FBuf.reserve(kFlushAt + (1 << 16)); }
  // Flushes whatever is still buffered, but a destructor cannot report failure. Run therefore
  // calls Flush itself before reading Written and Failed.
  ~TPlistWriter() { Flush(); }

  // Appends text unescaped, so callers must pass well-formed XML.
  void Raw(string_view S) { FBuf.append(S); }
  // The key is escaped like text, and the value follows on the same line with no newline in
  // between.
  void Key(int Depth, string_view K) {
    Tabs(Depth);
    FBuf += "<key>";
    AppendXmlText(FBuf, K);
    FBuf += "</key>";
  }
  // Used for a key whose value (a dict, an array or a data block) begins on the next line.
  void KeyLine(int Depth, string_view K) {
    Key(Depth, K);
    FBuf += '\n';
  }
  void Int(int Depth, string_view K, int64_t V) {
    Key(Depth, K);
    FBuf += "<integer>";
    AppendInt(FBuf, V);
    FBuf += "</integer>\n";
  }
  void Str(int Depth, string_view K, string_view V) {
    Key(Depth, K);
    FBuf += "<string>";
    AppendXmlText(FBuf, V);
    FBuf += "</string>\n";
  }
  // Takes Unix seconds and writes them as an ISO 8601 date in UTC.
  void Date(int Depth, string_view K, int64_t Unix) {
    Key(Depth, K);
    FBuf += "<date>";
    AppendIsoDate(FBuf, Unix);
    FBuf += "</date>\n";
  }
  void Bool(int Depth, string_view K, bool V) {
    Key(Depth, K);
    FBuf += V ? "<true/>\n" : "<false/>\n";
  }
  // A data value spans several lines: <data>, then the base64 lines at the same depth, then
  // </data>.
  void Data(int Depth, string_view K, string_view Bytes) {
    KeyLine(Depth, K);
    Line(Depth, "<data>");
    AppendBase64Lines(FBuf, Bytes, Depth);
    Line(Depth, "</data>");
  }
  void Line(int Depth, string_view S) {
    Tabs(Depth);
    FBuf += S;
    FBuf += '\n';
  }
  // Callers run this between records. Writing only once 4 MiB have gathered keeps each write large
  // and bounds memory for any library size.
  void MaybeFlush() {
    if (FBuf.size() >= kFlushAt) Flush();
  }
  void Flush() {
    // A short write marks the writer failed, but the buffer is still dropped and counted. Later
    // writes go on, and the failure shows only through Failed.
    if (!FBuf.empty() && std::fwrite(FBuf.data(), 1, FBuf.size(), FFile) != FBuf.size()) FFailed = true;
    FWritten += FBuf.size();
    FBuf.clear();
  }
  bool Failed() const { return FFailed; }
  // Bytes handed to fwrite plus bytes still buffered. After the final Flush this is the size of
  // the whole document.
  uint64_t Written() const { return FWritten + FBuf.size(); }

 private:
  static constexpr size_t kFlushAt = 4u << 20;
  void Tabs(int Depth) { FBuf.append(static_cast<size_t>(Depth), '\t'); }

  // Not owned: the writer never closes it, and Run does.
  FILE* FFile;
  string FBuf;
  uint64_t FWritten = 0;
  bool FFailed = false;
};

// ---------------------------------------------------------------------------------------------------------
// Name pools. Shapes seen in real libraries: accents, umlauts, kana with voicing marks, Hangul, Cyrillic,
// emoji, and the characters that file names and URLs handle specially (& < > / : ? # % ' ").

enum TLang { kEn, kFr, kDe, kEs, kJa, kKo, kRu, kLangCount };

// Words are picked uniformly from each pool. Adding or removing an entry changes every later draw,
// and with it the output for a given seed.
constexpr string_view kWordsEn[] = {
    "Love",    "Night",    "Summer",   "Road",   "Heart",   "Fire",      "Rain",   "Dream",    "City",
    "Light",   "Blue",     "Gold",     "River",  "Shadow",  "Morning",   "Echo",   "Ghost",    "Wild",
    "Silver",  "Electric", "Paper",    "Stone",  "Ocean",   "Midnight",  "Sugar",  "Highway",  "Mirror",
    "Velvet",  "Thunder",  "Honey",    "Winter", "Empire",  "Garden",    "Static", "Neon",     "Broken",
    "Golden",  "Lonely",   "Northern", "Tiger",  "Diamond", "Satellite", "Window", "Kingdom",  "Radio",
    "Hollow",  "Little",   "Caravan",  "Letter", "Parade",  "Siren",     "Fever",  "Horizon",  "Island",
    "Machine", "Whisper",  "Crystal",  "Desert", "Cherry",  "Falling",   "Don't",  "Yesterday"};
constexpr string_view kWordsFr[] = {
    "Café", "Été",     "Rêve",  "Chérie",       "Là-bas", "Déjà vu", "Éclair",  "Fenêtre", "Mélodie",
    "Noël", "Soleil",  "Amour", "Nuit blanche", "Hôtel",  "Forêt",   "Château", "Liberté", "Élan",
    "Cœur", "Bientôt", "Pluie", "Voilà",        "Rosée",  "Fidèle",  "Ça va"};
constexpr string_view kWordsDe[] = {"Über",      "Müde",     "Straße",  "Grün",          "Schön",   "Mädchen",
                                    "Glück",     "Tür",      "Lügen",   "Fräulein",      "Hölle",   "Nacht",
                                    "Sehnsucht", "Frühling", "Bär",     "Träume",        "Märchen", "Wölfe",
                                    "Brücke",    "Zuhause",  "Fernweh", "Gänseblümchen", "Schnee",  "Himmel"};
constexpr string_view kWordsEs[] = {"Corazón", "Niño",    "Mañana",  "Canción", "Señorita",
                                    "Olvidé",  "Pequeña", "Sueño",   "Fuego",   "Verano",
                                    "Luna",    "Camión",  "Alegría", "Pasión",  "Mar",
                                    "Último",  "Día",     "Jardín",  "Caña",    "¿Por qué?"};
constexpr string_view kWordsJa[] = {
    "夜明け",   "さくら",   "東京",   "ありがとう", "ドライブ",   "グッバイ", "風",     "ひかり",
    "ビーチ",   "じゃあね", "プール", "恋",         "ガラス",     "ざわめき", "ぼくら", "だいじょうぶ",
    "ジェット", "ポップ",   "月",     "ばんざい",   "ゴールデン", "デジャヴ", "空",     "花火"};
constexpr string_view kWordsKo[] = {"사랑", "바다", "밤",      "별",   "하늘",
                                    "봄날", "기억", "너와 나", "우리", "꿈"};
constexpr string_view kWordsRu[] = {"Звезда", "Ночь", "Зима",  "Песня", "Ветер",
                                    "Дорога", "Море", "Осень", "Мой"};

constexpr string_view kBandWordsEn[] = {
    "Wolves", "Kites",   "Satellites", "Strangers", "Echoes",   "Machines", "Lanterns", "Pilots",   "Foxes",
    "Rivals", "Shadows", "Comets",     "Magnets",   "Sparrows", "Ramblers", "Drifters", "Mariners", "Owls"};

// Pairs a display name with its sort form or reading.
struct TNamePair {
  string_view Name, Sort;  // Sort: the reading ("Sort Artist"), empty when none
};

constexpr TNamePair kFirstEn[] = {{"Anna", ""},   {"James", ""}, {"Lucy", ""}, {"Marcus", ""}, {"Nina", ""},
                                  {"Oliver", ""}, {"Grace", ""}, {"Sam", ""},  {"Ella", ""},   {"Jack", ""},
                                  {"Ruby", ""},   {"Leo", ""},   {"Maya", ""}, {"Tom", ""},    {"Iris", ""}};
constexpr TNamePair kLastEn[] = {{"Miller", ""}, {"Hayes", ""}, {"Carter", ""},  {"Brooks", ""},
                                 {"Reed", ""},   {"Walsh", ""}, {"Porter", ""},  {"Quinn", ""},
                                 {"Fisher", ""}, {"Lane", ""},  {"O'Neill", ""}, {"McKay", ""},
                                 {"Ellis", ""},  {"Hart", ""}};
constexpr TNamePair kFirstFr[] = {{"Zoé", ""},    {"Hélène", ""}, {"Jérôme", ""},   {"Amélie", ""},
                                  {"Benoît", ""}, {"Cécile", ""}, {"François", ""}, {"Gaëlle", ""},
                                  {"Léa", ""},    {"Raphaël", ""}};
constexpr TNamePair kLastFr[] = {{"Lefèvre", ""}, {"Dupré", ""},    {"Bézier", ""},
                                 {"Garçon", ""},  {"Mercier", ""},  {"Thébault", ""},
                                 {"Rivière", ""}, {"Fournier", ""}, {"Leclère", ""}};
constexpr TNamePair kFirstDe[] = {{"Jürgen", ""}, {"Björn", ""}, {"Günther", ""}, {"Jörg", ""},
                                  {"Käthe", ""},  {"Lena", ""},  {"Ulrike", ""},  {"Sören", ""},
                                  {"Dörte", ""},  {"Uwe", ""}};
constexpr TNamePair kLastDe[] = {{"Müller", ""}, {"Schäfer", ""}, {"Krüger", ""}, {"Böhm", ""},
                                 {"Weiß", ""},   {"Groß", ""},    {"Vogel", ""},  {"Köhler", ""},
                                 {"Lößner", ""}, {"Bäcker", ""}};
constexpr TNamePair kFirstEs[] = {{"José", ""},  {"Begoña", ""}, {"Iñaki", ""}, {"María", ""},  {"Ramón", ""},
                                  {"Sofía", ""}, {"Andrés", ""}, {"Lucía", ""}, {"Julián", ""}, {"Inés", ""}};
constexpr TNamePair kLastEs[] = {{"Núñez", ""}, {"García", ""}, {"Peña", ""},  {"Muñoz", ""},  {"Ibáñez", ""},
                                 {"Ortiz", ""}, {"Gómez", ""},  {"Cañas", ""}, {"Álvarez", ""}};
// Japanese and Korean pools carry a romanized reading, which PersonName joins family name first
// into the sort name.
constexpr TNamePair kFirstJa[] = {{"ひかり", "Hikari"}, {"健二", "Kenji"},   {"ゆい", "Yui"},
                                  {"翔太", "Shota"},    {"あゆみ", "Ayumi"}, {"大輔", "Daisuke"},
                                  {"みどり", "Midori"}};
constexpr TNamePair kLastJa[] = {{"山田", "Yamada"},    {"佐藤", "Sato"},     {"鈴木", "Suzuki"},
                                 {"高橋", "Takahashi"}, {"渡辺", "Watanabe"}, {"伊藤", "Ito"}};
constexpr TNamePair kFirstKo[] = {
    {"지민", "Jimin"}, {"서연", "Seoyeon"}, {"민준", "Minjun"}, {"수빈", "Subin"}};
constexpr TNamePair kLastKo[] = {
    {"김", "Kim"}, {"이", "Lee"}, {"박", "Park"}, {"최", "Choi"}, {"정", "Jung"}};
constexpr TNamePair kFirstRu[] = {
    {"Алёна", ""}, {"Дмитрий", ""}, {"Ольга", ""}, {"Сергей", ""}, {"Андрей", ""}};
constexpr TNamePair kLastRu[] = {{"Иванова", ""}, {"Петров", ""}, {"Смирнова", ""}, {"Кузнецов", ""}};

constexpr TNamePair kBandsJa[] = {{"サカナ・ドライブ", "Sakana Drive"},
                                  {"ばんびーな", "Bambina"},
                                  {"ゴーストパレード", "Ghost Parade"},
                                  {"ぼくらのプール", "Bokura no Pool"},
                                  {"デジタル・ガーデン", "Digital Garden"}};
// Sort is given only where the sort form differs from the name.
constexpr TNamePair kSpecialArtists[] = {{"Mötörbike", ""},
                                         {"Björkestra", ""},
                                         {"Sigur Rósa", ""},
                                         {"AC/DV", ""},
                                         {"Salt & Pepperoni", ""},
                                         {"!!!Now", ""},
                                         {".45 Caliber", ""},
                                         {"Kë$ha & the <3s", ""},
                                         {"Hüsker Düo", ""},
                                         {"Earth, Wind & Ire", ""},
                                         {"Guns N' Posies", ""},
                                         {"50% Off", ""},
                                         {"Question? Mark", ""},
                                         {"Sunn O)))ne", ""},
                                         {"The \"Quoted\" Band", "\"Quoted\" Band"},
                                         {"Jay-Zed feat. Ümlaut", ""},
                                         {"#1 Fan Club", ""},
                                         {"Fish:Chips", ""}};

constexpr string_view kEmoji[] = {"🎸", "🔥", "🌙", "💔", "🎵", "🌊", "✨", "🚀", "🌈", "☕"};

// Rows are indexed by TLang, so they must stay in the enum's order, and each row holds exactly six
// genres.
constexpr string_view kGenresByLang[kLangCount][6] = {
    {"Rock", "Pop", "Alternative", "Electronic", "Hip-Hop/Rap", "R&B/Soul"},
    {"Chanson", "Pop", "Variété française", "Electronic", "Jazz", "Alternative"},
    {"Schlager", "Deutschrock", "Pop", "Electronic", "Rock", "Liedermacher"},
    {"Latin", "Pop Latino", "Música tropical", "Rock", "Pop", "Reggaeton"},
    {"J-Pop", "アニメ", "Rock", "Electronic", "Pop", "Singer/Songwriter"},
    {"K-Pop", "Pop", "Dance", "R&B/Soul", "Hip-Hop/Rap", "Ballad"},
    {"Русский рок", "Pop", "Rock", "Electronic", "Шансон", "Alternative"}};

constexpr string_view kMoreGenres[] = {
    "Singer/Songwriter", "Country", "Metal", "Jazz", "Blues", "Reggae", "Dance",
    "Soundtrack",        "Folk",    "World"};

// Sort holds the "surname, given names" form that is written as "Sort Composer".
constexpr TNamePair kComposers[] = {{"Ludwig van Beethoven", "Beethoven, Ludwig van"},
                                    {"Antonín Dvořák", "Dvořák, Antonín"},
                                    {"Frédéric Chopin", "Chopin, Frédéric"},
                                    {"Camille Saint-Saëns", "Saint-Saëns, Camille"},
                                    {"Johann Sebastian Bach", "Bach, Johann Sebastian"},
                                    {"Béla Bartók", "Bartók, Béla"},
                                    {"Leoš Janáček", "Janáček, Leoš"},
                                    {"Erik Satie", "Satie, Erik"}};
// Each pattern must contain "%d", which Fmt replaces with the work number.
constexpr string_view kWorks[] = {"Symphony No. %d",       "Piano Sonata No. %d", "String Quartet No. %d",
                                  "Piano Concerto No. %d", "Étude No. %d",        "Nocturne No. %d",
                                  "Prélude No. %d"};
constexpr string_view kMusicalKeys[] = {"C Minor", "E-Flat Major", "D Major",
                                        "A Minor", "F♯ Minor",     "B♭ Major"};
constexpr string_view kMovements[] = {
    "I. Allegro con brio", "II. Andante",          "III. Scherzo. Allegro vivace",     "IV. Finale. Presto",
    "I. Moderato",         "II. Adagio sostenuto", "III. Rondo: Allegro ma non troppo"};
constexpr string_view kOrchestras[] = {"Staatskapelle Nordstadt", "Orchestre Philharmonique de Lumière",
                                       "Filarmónica de Peñalba", "Tōkyō Kōsei Ensemble",
                                       "Wiener Klangforum Süd"};

constexpr string_view kPodcastShows[] = {"Morning Brew Café", "Über Alles Tech", "Histoires & Mystères",
                                         "ラジオの時間",      "Code & Coffee",   "Deep Dive <Live>",
                                         "Der Tägliche Bär"};
constexpr string_view kRadioNames[] = {"Radio Café Lumière", "Jazz FM Süd",    "東京ラジオ 24",
                                       "Classic Rock 24/7",  "Ambient Dreams", "Señal Latina"};
constexpr string_view kAudiobookAuthors[] = {"Émile Zola", "Thomas Mann", "宮沢賢治", "Jane Austen",
                                             "Gabriel García"};

// When no file root is given, the user name picks the home folder, /Users/<name>.
constexpr string_view kUsers[] = {"ann", "jmiller", "kenji", "lucia"};

// ---------------------------------------------------------------------------------------------------------
// Library model as generated: tracks are written as soon as an album is made; playlists need only this.

enum TMedia : uint8_t { kMusic, kMusicVideo, kMovie, kTvShow, kPodcast, kAudiobook, kRadio };
// File tracks have a local path and may get a real file. Remote tracks are streamed and get no
// location. Url tracks carry an http location or none.
enum class TTrackType : uint8_t { File, Remote, Url };

// Bits kept in TTrack::Flags and copied to TTrackInfo. WriteTrack turns each into a boolean key
// written as true, except fHD, which is written as true or false whenever fHasVideo is set.
enum TFlag : uint32_t {
  fAlbumRatingComputed = 1u << 0,
  fLoved = 1u << 1,
  fCompilation = 1u << 2,
  fDisabled = 1u << 3,
  fProtected = 1u << 4,
  fPurchased = 1u << 5,
  fPodcast = 1u << 6,
  fUnplayed = 1u << 7,
  fHasVideo = 1u << 8,
  fHD = 1u << 9,
  fMovie = 1u << 10,
  fTvShow = 1u << 11,
  fMusicVideo = 1u << 12,
  fAppleMusic = 1u << 13,
  fPlaylistOnly = 1u << 14,
  fExplicit = 1u << 15,
  fGapless = 1u << 16,
};

// One track as it will be written. It lives only until Emit has written it and kept its
// TTrackInfo.
struct TTrack {
  int32_t Id = 0;
  int64_t Size = -1;  // -1: no entry; for the other numbers and texts 0 or empty means no entry
  int64_t TotalTime = 0;
  // Disc and track numbers, counts, year and BPM of 0 are left out of the output.
  int DiscNumber = 0, DiscCount = 0, TrackNumber = 0, TrackCount = 0, Year = 0, Bpm = 0;
  int64_t DateModified = 0, DateAdded = 0, PlayDateUtc = 0, SkipDate = 0, ReleaseDate = 0;
  int BitRate = 0, SampleRate = 0, PlayCount = 0, SkipCount = 0, Rating = 0, AlbumRating = 0,
      ArtworkCount = 0;
  int Season = 0, EpisodeOrder = 0, VideoWidth = 0, VideoHeight = 0, Normalization = 0;
  uint32_t Flags = 0;
  uint64_t PersistentId = 0;
  TTrackType Type = TTrackType::File;
  TMedia Media = kMusic;
  string Name, Artist, AlbumArtist, Composer, Album, Genre, Kind, Comments, Series, Episode;
  string SortName, SortArtist, SortAlbum, SortAlbumArtist, SortComposer;
  string Location;  // empty: no entry
  string FilePath;  // the location's path, unescaped (file tracks only)
  // "File Folder Count" and "Library Folder Count": 0 writes no entry, and -1 marks files outside
  // the music folder.
  int FileFolderCount = 0, LibraryFolderCount = 0;
};

// What the playlists need to know of a track.
struct TTrackInfo {
  int32_t Id;
  TMedia Media;
  TTrackType Type;
  uint32_t Flags;
  // Generated years are 0 or lie within 1958..2016, so they fit 16 bits.
  int16_t Year;
  // Clamped to 65535 when Emit copies it in.
  uint16_t PlayCount;
  uint8_t Rating;
  // True when the genre is exactly "Classical". It feeds the "Classical Music" smart playlist.
  bool Classical;
  int64_t DateAdded, PlayDateUtc;
};

// A playlist held in memory until all are built. WritePlaylist writes them in creation order.
struct TPlaylist {
  string Name, Description;
  // Ids share FNextId with the tracks, and playlists are built after every track, so their ids are
  // higher than any track id.
  int32_t Id = 0;
  uint64_t PersistentId = 0, ParentPersistentId = 0;
  // AddPlaylist sets AllItems to true on every playlist, so each one writes "All Items".
  bool Master = false, Folder = false, AllItems = true, Hidden = false;
  // Nonzero only for the built-in media playlists and "Purchased".
  int DistinguishedKind = 0;
  string_view DistinguishedFlag;    // "Music", "Movies", ...: a <true/> entry of distinguished playlists
  string SmartInfo, SmartCriteria;  // raw bytes; empty: not smart
  std::vector<int32_t> Items;       // track ids; empty: no "Playlist Items" entry
};

using TOptions = TLibraryGenOptions;

// Writes 16 upper-case hex digits with leading zeros, and the buffer holds them plus the NUL.
string Hex16(uint64_t V) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(V));
  return buf;
}

// Replaces the first "%d" in Pattern with N: ("Nocturne No. %d", 4) gives "Nocturne No. 4". The
// pattern must contain "%d".
string Fmt(string_view Pattern, int64_t N) {
  string out;
  const size_t at = Pattern.find("%d");
  out.append(Pattern.substr(0, at));
  AppendInt(out, N);
  out.append(Pattern.substr(at + 2));
  return out;
}

// A path component as iTunes names files: reserved characters as "_", no leading ".", no trailing blanks
// or dots, at most 40 characters.
string FileComponent(string_view Name) {
  string out;
  size_t count = 0;
  // count counts code points rather than bytes, so the limit of 40 never splits a UTF-8 sequence.
  // A name of 50 kana keeps its first 40 whole.
  for (size_t i = 0; i < Name.size() && count < 40; ++count) {
    const size_t from = i;
    const char32_t c = NextCodePoint(Name, i);
    // Control characters and the reserved ASCII characters each become one "_", and everything
    // else is copied byte for byte. Example: "AC/DV" becomes "AC_DV".
    if (c < 0x20 || (c < 0x80 && std::strchr("/:?*\"<>|\\", static_cast<int>(c)) != nullptr))
      out += '_';
    else
      out.append(Name.substr(from, i - from));
  }
  // A leading dot is replaced: ".45 Caliber" becomes "_45 Caliber".
  if (!out.empty() && out[0] == '.') out[0] = '_';
  while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
  // A name that trims to nothing, such as "..." or "", becomes "_", so no path component is ever
  // empty.
  return out.empty() ? string("_") : out;
}

// Drives one run. Run writes the header and calls the album makers until the requested track count
// is reached, each streaming its tracks straight to the output through Emit. It then builds the
// playlists from the kept TTrackInfo list and writes them. Every choice comes from FRand in a
// fixed order, so changing the number or order of draws changes the output for a given seed.
class TGenerator {
 public:
  // The seed is scaled and offset before use. Emit and MakeFile seed their own streams from the
  // raw seed or a persistent id instead.
  explicit TGenerator(const TOptions& AOptions)
      : FOpt(AOptions), FRand(AOptions.Seed * 0x2545F4914F6CDD1Dull + 17) {}

  int Run();

 private:
  // An artist kept for reuse, so later albums and compilation tracks may draw the same entry.
  struct TArtist {
    string Name, Sort;
    TLang Lang;
    string_view Genre;
  };
  struct TAlbumPlace {
    string Folder;      // where the album's files lie, with trailing "/"
    size_t RootLength;  // the part of Folder that is the music folder, downloads or drive folder
    bool InMedia;       // below the music folder
    bool Flat;          // "Artist - Name.ext" file names (downloads)
    bool Nfd;           // file names decomposed (HFS+)
  };

  // names
  string Phrase(TLang Lang, int Words);
  string Title(TLang Lang);
  string PersonName(TLang Lang, string* Sort);
  const TArtist& NewOrKnownArtist();
  string AlbumTitle(const TArtist& Artist);

  // tracks
  void MakeLibraryHeader();
  void MakeMusicAlbum();
  void MakeClassicalAlbum();
  void MakeCompilation();
  void MakeVideos(bool HugeMovie);
  void MakePodcast();
  void MakeAudiobook();
  void MakeRadio();
  TTrack NewTrack(TMedia Media, int64_t AlbumAdded);
  TAlbumPlace Place(string_view Top, string_view ArtistFolder, string_view AlbumFolder);
  void SetAudioFormat(TTrack& T, int Format, int64_t Ms);
  void Locate(TTrack& T, const TAlbumPlace& P, string_view Ext);
  void Emit(TTrack& T);
  void WriteTrack(const TTrack& T);
  void MakeFile(const TTrack& T);

  // playlists
  void MakePlaylists();
  TPlaylist& AddPlaylist(string Name, uint64_t Parent = 0);
  void AddSmartBlobs(TPlaylist& P, int Rules);
  void AddUserPlaylist(uint64_t Parent, int Depth);
  void WritePlaylist(const TPlaylist& P);

  // Tracks still to make. The makers clip their counts to this, so the total matches the requested
  // count exactly.
  int64_t Remaining() const { return FOpt.Tracks - static_cast<int64_t>(FInfos.size()); }
  // Drawn from the main stream, so persistent ids also depend on the order of calls.
  uint64_t NewPersistentId() { return FRand.Next(); }

  TOptions FOpt;
  TRandom FRand;
  // Set by Run for the life of its writer, and null outside that block.
  TPlistWriter* FOut = nullptr;
  // Filled by MakeLibraryHeader, which must run before any track is made.
  string FUser, FHome, FMusicFolder, FDownloads, FVolume;
  // FLibraryDate is the library's "now", and the generated added and played dates lie before it.
  // FZoneOffset shifts only the local "Play Date".
  int64_t FLibraryDate = 0, FEarliest = 0, FZoneOffset = 0;
  // Shared by tracks and playlists, and it only grows.
  int32_t FNextId = 0;
  std::vector<TArtist> FArtists;
  // One entry per written track, in writing order. The playlists are built from this list alone.
  std::vector<TTrackInfo> FInfos;
  std::set<string> FPaths;  // file paths in use, to number duplicates as iTunes does
  std::vector<TPlaylist> FPlaylists;
  // Counters for the summary that Run prints.
  int64_t FFileTracks = 0, FRemoteTracks = 0, FUrlTracks = 0, FHugeTracks = 0, FNfdPaths = 0, FFilesMade = 0;
  int FFileErrors = 0;
};

// ---- names -----------------------------------------------------------------------------------------------

string TGenerator::Phrase(TLang Lang, int Words) {
  string out;
  for (int i = 0; i < Words; ++i) {
    string_view w;
    switch (Lang) {
      case kEn:
        w = FRand.Pick(kWordsEn);
        break;
      case kFr:
        w = FRand.Pick(kWordsFr);
        break;
      case kDe:
        w = FRand.Pick(kWordsDe);
        break;
      case kEs:
        w = FRand.Pick(kWordsEs);
        break;
      case kJa:
        w = FRand.Pick(kWordsJa);
        break;
      case kKo:
        w = FRand.Pick(kWordsKo);
        break;
      default:
        w = FRand.Pick(kWordsRu);
        break;
    }
    // Japanese words are joined by "の" one time in five and otherwise run together, while every
    // other language uses a blank.
    if (i > 0) out += Lang == kJa ? (FRand.PerMille(200) ? "の" : "") : " ";
    out += w;
  }
  return out;
}

string TGenerator::Title(TLang Lang) {
  // One title in ten is English, whatever the artist's language.
  const TLang lang = FRand.PerMille(100) ? kEn : Lang;
  // Japanese titles have one or two words, others one to three.
  string t = Phrase(lang, 1 + static_cast<int>(FRand.Below(lang == kJa ? 2 : 3)));
  // One draw picks a decoration by cumulative thresholds, each span being its chance in 1000. For
  // example, 0..19 adds " & word" and 20..27 wraps the title in angle brackets, while 215 and up
  // (78.5 %) leave it as is. Some branches draw again, so the branch taken shifts every later
  // value.
  const int k = static_cast<int>(FRand.Below(1000));
  if (k < 20)
    t += " & " + Phrase(lang, 1);
  else if (k < 28)
    t = "<" + t + ">";
  else if (k < 38)
    t += " #" + std::to_string(FRand.Range(1, 9));
  else if (k < 46)
    t = std::to_string(FRand.Range(10, 100)) + "% " + t;
  else if (k < 66)
    t += "?";
  else if (k < 74)
    t += "/" + Phrase(lang, 1);
  else if (k < 90)
    t += ": " + Phrase(lang, 2);
  else if (k < 120)
    t += " (Live)";
  else if (k < 140)
    t += " (Remastered " + std::to_string(FRand.Range(2001, 2015)) + ")";
  else if (k < 152)
    t += " [Demo]";
  else if (k < 170)
    t += " (feat. " + PersonName(kEn, nullptr) + ")";
  else if (k < 185)
    t += string(" ") + string(FRand.Pick(kEmoji));
  else if (k < 190)
    t = string(FRand.Pick(kEmoji)) + " " + t;
  else if (k < 196)
    t = "\"" + t + "\"";
  else if (k < 200)
    t += " - " + Phrase(lang, 1) + " Mix";
  else if (k < 203)
    t += " > " + Phrase(lang, 1);
  else if (k < 205)
    t += "...";
  else if (k < 215)
    t += " ";  // trailing blank, as tags often have
  return t;
}

string TGenerator::PersonName(TLang Lang, string* Sort) {
  const TNamePair* first;
  const TNamePair* last;
  switch (Lang) {
    case kFr:
      first = &FRand.Pick(kFirstFr), last = &FRand.Pick(kLastFr);
      break;
    case kDe:
      first = &FRand.Pick(kFirstDe), last = &FRand.Pick(kLastDe);
      break;
    case kEs:
      first = &FRand.Pick(kFirstEs), last = &FRand.Pick(kLastEs);
      break;
    case kJa:
      first = &FRand.Pick(kFirstJa), last = &FRand.Pick(kLastJa);
      break;
    case kKo:
      first = &FRand.Pick(kFirstKo), last = &FRand.Pick(kLastKo);
      break;
    case kRu:
      first = &FRand.Pick(kFirstRu), last = &FRand.Pick(kLastRu);
      break;
    default:
      first = &FRand.Pick(kFirstEn), last = &FRand.Pick(kLastEn);
      break;
  }
  // Japanese and Korean names put the family name first: Korean always with a blank, Japanese with
  // one 30 % of the time. When asked for, Sort always gets the romanized "Family Given".
  if (Lang == kJa || Lang == kKo) {
    if (Sort != nullptr) *Sort = string(last->Sort) + " " + string(first->Sort);
    return string(last->Name) + (Lang == kKo || FRand.PerMille(300) ? " " : "") + string(first->Name);
  }
  // For other languages Sort is set only 15 % of the time, to "Last, First". Otherwise the
  // caller's string is left untouched.
  if (Sort != nullptr && FRand.PerMille(150)) *Sort = string(last->Name) + ", " + string(first->Name);
  return string(first->Name) + " " + string(last->Name);
}

const TGenerator::TArtist& TGenerator::NewOrKnownArtist() {
  // Reuses an earlier artist 35 % of the time. The result refers into FArtists, which the next
  // push_back may move, so callers copy it before drawing another.
  if (!FArtists.empty() && FRand.PerMille(350)) return FArtists[FRand.Below(FArtists.size())];
  // The weights sum to 1000 and are walked cumulatively. A roll of 700 passes English (560) and
  // French (90) with 50 left and lands on German.
  static constexpr int kLangWeights[kLangCount] = {560, 90, 90, 90, 110, 30, 30};
  int roll = static_cast<int>(FRand.Below(1000));
  TLang lang = kEn;
  for (int i = 0; i < kLangCount; ++i) {
    if (roll < kLangWeights[i]) {
      lang = static_cast<TLang>(i);
      break;
    }
    roll -= kLangWeights[i];
  }
  // The genre comes 80 % of the time from the language's own row, otherwise from the general pool.
  TArtist a{"", "", lang, FRand.PerMille(800) ? FRand.Pick(kGenresByLang[lang]) : FRand.Pick(kMoreGenres)};
  // k picks the shape of the name. Special artists are tested first for every language, so the
  // branches below see k >= 40.
  const int k = static_cast<int>(FRand.Below(1000));
  if (k < 40) {
    const auto& s = FRand.Pick(kSpecialArtists);
    a.Name = s.Name, a.Sort = s.Sort;
  } else if (lang == kJa && k < 500) {
    const auto& b = FRand.Pick(kBandsJa);
    a.Name = b.Name, a.Sort = b.Sort;
  } else if (lang == kEn && k < 400) {
    // The sort form leaves out "The", so these artists sort under their band words.
    a.Sort = (FRand.PerMille(500) ? string(FRand.Pick(kWordsEn)) + " " : string()) +
             string(FRand.Pick(kBandWordsEn));
    a.Name = "The " + a.Sort;
  } else if (k < 650) {
    a.Name = PersonName(lang, &a.Sort);
  } else if (k < 720) {
    a.Name = PersonName(lang, nullptr) + " & " +
             (lang == kEn ? "the " + string(FRand.Pick(kBandWordsEn)) : Phrase(lang, 1));
  } else {
    a.Name = Phrase(lang, 1 + static_cast<int>(FRand.Below(2)));
  }
  FArtists.push_back(std::move(a));
  return FArtists.back();
}

string TGenerator::AlbumTitle(const TArtist& Artist) {
  // Cutoffs: 7 % the artist's own name, 4 % "Greatest Hits", 2 % "Best of", 4 % a live album, and
  // so on. From 260 up (74 %) a plain title.
  const int k = static_cast<int>(FRand.Below(1000));
  if (k < 70) return Artist.Name;
  if (k < 110) return "Greatest Hits";
  if (k < 130) return "Best of " + Artist.Name;
  if (k < 170) return "Live at the " + Phrase(kEn, 1) + " " + std::to_string(FRand.Range(1970, 2015));
  if (k < 200) return Title(Artist.Lang) + ", Vol. " + std::to_string(FRand.Range(2, 4));
  if (k < 230) return Title(Artist.Lang) + " (Deluxe Edition)";
  if (k < 250) return Title(Artist.Lang) + " - EP";
  if (k < 260) return Title(Artist.Lang) + " - Single";
  return Title(Artist.Lang);
}

// ---- tracks ----------------------------------------------------------------------------------------------

void TGenerator::MakeLibraryHeader() {
  // Must be called first, since it sets the user, dates, zone, first id and folders that every
  // later step reads.
  FUser = FRand.Pick(kUsers);
  FHome = "/Users/" + FUser;
  // Library date between 2016-03-07 15:05:09 and about five years later; media added since 2006.
  FLibraryDate = DaysFromCivil(2016, 3, 7) * 86400 + 15 * 3600 + 5 * 60 + 9 + FRand.Range(0, 1800) * 86400 +
                 FRand.Range(0, 86399);
  // The earliest date any media is added: 2006-01-01 00:00:00 UTC.
  FEarliest = DaysFromCivil(2006, 1, 1) * 86400;
  // Used only for the local "Play Date" in WriteTrack.
  static constexpr int64_t kZones[] = {-8 * 3600, -5 * 3600, 0, 3600, 9 * 3600};
  FZoneOffset = FRand.Pick(kZones);
  // The first track id. NewTrack and AddPlaylist only ever increase it.
  FNextId = static_cast<int32_t>(FRand.Range(100, 5000));
  // With a file root, every folder lies beneath it, downloads and the external volume included, so
  // made files stay inside that tree. Without one, the paths start with /Users/<user> and
  // /Volumes.
  const string root = FOpt.FileRoot.empty() ? FHome + "/Music/iTunes" : FOpt.FileRoot;
  FMusicFolder = root + "/iTunes Media/";
  FDownloads = (FOpt.FileRoot.empty() ? FHome : FOpt.FileRoot) + "/Downloads/";
  // The volume folder is wholly inside RootLength for files placed there, so Locate never
  // decomposes its non-ASCII name.
  FVolume = (FOpt.FileRoot.empty() ? string() : FOpt.FileRoot) + "/Volumes/Média Drive/Music Archive/";
}

TTrack TGenerator::NewTrack(TMedia Media, int64_t AlbumAdded) {
  TTrack t;
  t.Id = FNextId;
  // Ids usually step by 2, but one time in twenty leaves a gap of 3 to 40, so ids increase without
  // being dense.
  FNextId += FRand.PerMille(950) ? 2 : static_cast<int32_t>(FRand.Range(3, 40));
  t.Media = Media;
  t.PersistentId = NewPersistentId();
  // The caller passes the album time plus 3 s per track, and this adds 0..2 s, so an album's
  // tracks are added seconds apart.
  t.DateAdded = AlbumAdded + FRand.Range(0, 2);
  // 60 % are modified 5 s to 10 min after adding, the rest at any time up to a minute before the
  // library date.
  t.DateModified =
      FRand.PerMille(600) ? t.DateAdded + FRand.Range(5, 600) : FRand.Range(t.DateAdded, FLibraryDate - 60);
  // 62 % were played: 85 % of them 1..20 times and the rest 21..400 times. The last play is always
  // at least 5 minutes after adding.
  if (FRand.PerMille(620)) {
    t.PlayCount = static_cast<int>(FRand.PerMille(850) ? FRand.Range(1, 20) : FRand.Range(21, 400));
    t.PlayDateUtc = FRand.Range(t.DateAdded + 300, FLibraryDate - 30);
  }
  if (FRand.PerMille(150)) {
    t.SkipCount = static_cast<int>(FRand.Range(1, 12));
    t.SkipDate = FRand.Range(t.DateAdded + 300, FLibraryDate - 30);
  }
  // Ratings go in steps of 20, so 1..5 stars become 20..100.
  if (FRand.PerMille(250)) t.Rating = static_cast<int>(FRand.Range(1, 5)) * 20;
  if (FRand.PerMille(30)) t.Flags |= fLoved;
  if (FRand.PerMille(8)) t.Flags |= fDisabled;
  if (FRand.PerMille(700)) t.ArtworkCount = 1;
  if (FRand.PerMille(400)) t.Normalization = static_cast<int>(FRand.Range(300, 12000));
  return t;
}

// Audio formats: 0 MP3, 1 AAC, 2 purchased AAC, 3 Apple Lossless, 4 protected AAC, 5 AIFF, 6 WAV.
void TGenerator::SetAudioFormat(TTrack& T, int Format, int64_t Ms) {
  // Indexed by Format, in the order given in the comment above.
  static constexpr string_view kKinds[] = {"MPEG audio file",
                                           "AAC audio file",
                                           "Purchased AAC audio file",
                                           "Apple Lossless audio file",
                                           "Protected AAC audio file",
                                           "AIFF audio file",
                                           "WAV audio file"};
  static constexpr int kRates[] = {128, 160, 192, 256, 320};
  // Format must be 0..6.
  T.Kind = kKinds[Format];
  T.TotalTime = Ms;
  T.SampleRate = FRand.PerMille(900) ? 44100 : 48000;
  switch (Format) {
    case 0:
      T.BitRate = FRand.Pick(kRates);
      break;
    case 1:
      T.BitRate = FRand.PerMille(500) ? 256 : 128;
      break;
    case 2:
      T.BitRate = 256, T.Flags |= fPurchased;
      break;
    case 3:
      T.BitRate = static_cast<int>(FRand.Range(600, 1100));
      break;
    case 4:
      T.BitRate = 128, T.Flags |= fProtected | fPurchased;
      break;
    default:
      T.BitRate = 1411;
      break;
  }
  // BitRate is in kbit/s and Ms in milliseconds, so BitRate * Ms / 8 is bytes. 256 kbit/s for
  // 200000 ms gives 6400000 bytes, and a random 4000..400000 bytes are added.
  T.Size = static_cast<int64_t>(T.BitRate) * Ms / 8 + FRand.Range(4000, 400000);
}

TGenerator::TAlbumPlace TGenerator::Place(string_view Top, string_view ArtistFolder,
                                          string_view AlbumFolder) {
  TAlbumPlace p;
  // Half of all albums get decomposed file names, which Locate applies path by path.
  p.Nfd = FRand.PerMille(500);
  p.InMedia = true;
  p.Flat = false;
  // 3 % of albums lie in Downloads with flat names and 2 % on the external volume under artist and
  // album folders. The rest go in the music folder under Top, followed by artist and album folders
  // when those are given.
  const int k = static_cast<int>(FRand.Below(1000));
  if (k < 30) {  // downloaded, never consolidated
    p.Folder = FDownloads;
    p.RootLength = FDownloads.size();
    p.InMedia = false;
    p.Flat = true;
  } else if (k < 50) {  // on an external drive
    // Here an empty artist or album name becomes the folder "_", while the music-folder branch
    // below skips empty names.
    p.Folder = FVolume + FileComponent(ArtistFolder) + "/" + FileComponent(AlbumFolder) + "/";
    p.RootLength = FVolume.size();
    p.InMedia = false;
  } else {
    p.Folder = FMusicFolder + string(Top) + "/";
    // RootLength covers only the music folder, so Top and the artist and album folders may be
    // decomposed in Locate.
    p.RootLength = FMusicFolder.size();
    if (!ArtistFolder.empty()) p.Folder += FileComponent(ArtistFolder) + "/";
    if (!AlbumFolder.empty()) p.Folder += FileComponent(AlbumFolder) + "/";
  }
  return p;
}

void TGenerator::Locate(TTrack& T, const TAlbumPlace& P, string_view Ext) {
  string name;
  if (P.Flat) {
    // Flat names read "Artist - Title", or just the title when there is no artist.
    name = FileComponent(T.Artist.empty() ? T.Name : T.Artist + " - " + T.Name);
  } else {
    // Numbered tracks get a "07 " prefix, or "2-07 " on albums with more than one disc.
    if (T.TrackNumber > 0) {
      char num[16];
      if (T.DiscCount > 1)
        std::snprintf(num, sizeof num, "%d-%02d ", T.DiscNumber, T.TrackNumber);
      else
        std::snprintf(num, sizeof num, "%02d ", T.TrackNumber);
      name = num;
    }
    name += FileComponent(T.Name);
  }
  string path = P.Folder + name + "." + string(Ext);
  // A path already taken gets " 1", " 2", ... before the extension until the set accepts it, so a
  // second "03 Rain.mp3" becomes "03 Rain 1.mp3". Paths are checked in composed form, before any
  // decomposition.
  for (int n = 1; !FPaths.insert(path).second; ++n)
    path = P.Folder + name + " " + std::to_string(n) + "." + string(Ext);
  // Only the part after RootLength is decomposed, and only when it holds non-ASCII.
  if (P.Nfd && !IsAscii(string_view(path).substr(P.RootLength))) {
    path = path.substr(0, P.RootLength) + ToNfd(string_view(path).substr(P.RootLength));
    ++FNfdPaths;
  }
  T.FilePath = path;
  // Location is the percent-escaped URL of the final path, decomposed or not.
  T.Location = FileUrl(path);
  // Inside the music folder, movies and podcasts count 4 folders, TV shows 6 (set below) and
  // everything else 5. Files elsewhere get -1 for both counts.
  T.FileFolderCount = P.InMedia ? (T.Media == kMovie || T.Media == kPodcast ? 4 : 5) : -1;
  T.LibraryFolderCount = P.InMedia ? 1 : -1;
  if (T.Media == kTvShow && P.InMedia) T.FileFolderCount = 6;
}

void TGenerator::MakeMusicAlbum() {
  // A copy, since later draws of artists may reallocate FArtists.
  const TArtist artist = NewOrKnownArtist();
  const string album = AlbumTitle(artist);
  // Untagged albums keep their titles and format but lose artist, album, genre and numbering, and
  // are filed under "Unknown Artist/Unknown Album".
  const bool unknown = FRand.PerMille(15);  // untagged files: no artist, album or numbers
  // Added at least a day before the library date.
  const int64_t added = FRand.Range(FEarliest, FLibraryDate - 86400);
  const int year = FRand.PerMille(970) ? static_cast<int>(FRand.Range(1958, 2016)) : 0;
  const int discs = FRand.PerMille(60) ? 2 : 1;
  // 10 % are short releases of 1..4 tracks and the rest have 7..16. The count is doubled for two
  // discs, then cut to what is left.
  int count = static_cast<int>(FRand.PerMille(100) ? FRand.Range(1, 4) : FRand.Range(7, 16));
  count = static_cast<int>(std::min<int64_t>(count * discs, Remaining()));
  // The weights sum to 1000 and index the formats of SetAudioFormat. A roll of 500 passes MP3
  // (450) with 50 left and lands on AAC (230).
  static constexpr int kFormatWeights[] = {450, 230, 120, 80, 40, 40, 40};
  int format = 0;
  for (int roll = static_cast<int>(FRand.Below(1000)); roll >= kFormatWeights[format]; ++format)
    roll -= kFormatWeights[format];
  // Decided per album, and a further 1.5 % of tracks are streamed one by one below.
  const bool remote = FRand.PerMille(60);  // streamed from the cloud: no file
  const bool albumArtist = FRand.PerMille(350);
  const bool gapless = FRand.PerMille(40);
  const bool explicitLyrics = FRand.PerMille(50);
  const string composer = FRand.PerMille(300) ? PersonName(artist.Lang, nullptr) : string();
  // Chosen once per album, so every file track of the album shares one folder.
  const TAlbumPlace place =
      Place("Music", unknown ? "Unknown Artist" : artist.Name, unknown ? "Unknown Album" : album);
  // Tracks per disc, rounded up. 15 tracks on 2 discs give 8 per disc: disc 1 has tracks 1..8 of
  // 8, and disc 2 has tracks 1..7 of 15 - 8 = 7.
  const int perDisc = (count + discs - 1) / discs;
  for (int i = 0; i < count; ++i) {
    TTrack t = NewTrack(kMusic, added + i * 3);
    t.Name = Title(artist.Lang);
    // 4 % of names are decomposed in the tag itself, whatever happens to the file path.
    if (FRand.PerMille(40)) t.Name = ToNfd(t.Name);  // names taken from decomposed file names
    if (!unknown) {
      t.Artist = artist.Name;
      t.Album = album;
      t.Genre = artist.Genre;
      t.SortArtist = artist.Sort;
      if (albumArtist) t.AlbumArtist = artist.Name;
      if (FRand.PerMille(20)) t.Artist = ToNfd(t.Artist);
      t.DiscNumber = i / perDisc + 1;
      t.DiscCount = discs;
      t.TrackNumber = i % perDisc + 1;
      t.TrackCount = i / perDisc + 1 < discs ? perDisc : count - perDisc * (discs - 1);
      t.Year = year;
      t.Composer = composer;
      // Names starting with "The " sort without it, and so do albums.
      if (t.Name.rfind("The ", 0) == 0) t.SortName = t.Name.substr(4);
      if (album.rfind("The ", 0) == 0) t.SortAlbum = album.substr(4);
    }
    if (FRand.PerMille(30)) t.Bpm = static_cast<int>(FRand.Range(60, 180));
    if (FRand.PerMille(40)) t.Comments = FRand.PerMille(500) ? "Ripped with care & love" : Title(artist.Lang);
    if (gapless) t.Flags |= fGapless;
    if (explicitLyrics) t.Flags |= fExplicit;
    // Most tracks last 1.5 to 7 minutes, and 5 % last 7 to 25 minutes.
    SetAudioFormat(t, format,
                   FRand.PerMille(950) ? FRand.Range(90000, 420000) : FRand.Range(420000, 1500000));
    if (t.Flags & fPurchased)
      t.ReleaseDate = DaysFromCivil(std::max(year, 2003), 1 + FRand.Range(0, 11), 15) * 86400 + 7 * 3600;
    // 30 % of rated tracks also carry the same value as a computed album rating.
    if (t.Rating != 0 && FRand.PerMille(300)) t.AlbumRating = t.Rating, t.Flags |= fAlbumRatingComputed;
    if (remote || FRand.PerMille(15)) {
      t.Type = TTrackType::Remote;
      t.Kind = "Apple Music AAC audio file";
      // Cloud tracks drop the purchased and protected flags and always get the Apple Music flag.
      // They get no location and no file.
      t.Flags = (t.Flags & ~(fPurchased | fProtected)) | fAppleMusic;
      if (FRand.PerMille(300)) t.Flags |= fPlaylistOnly;
      if (FRand.PerMille(500)) t.Size = -1;
      if (FRand.PerMille(500)) t.DateModified = 0;
    } else {
      // Indexed by format to match kKinds in SetAudioFormat, with both AAC kinds and Apple
      // Lossless using m4a.
      static constexpr string_view kExt[] = {"mp3", "m4a", "m4a", "m4a", "m4p", "aif", "wav"};
      Locate(t, place, kExt[format]);
    }
    Emit(t);
  }
}

void TGenerator::MakeClassicalAlbum() {
  const TNamePair& composer = FRand.Pick(kComposers);
  const string orchestra(FRand.Pick(kOrchestras));
  const int op = static_cast<int>(FRand.Range(2, 120));
  // Example: "Symphony No. 5 in C Minor, Op. 67".
  const string work = Fmt(FRand.Pick(kWorks), FRand.Range(1, 9)) + " in " + string(FRand.Pick(kMusicalKeys)) +
                      ", Op. " + std::to_string(op);
  // The album starts with the text after the composer's last blank, so "Ludwig van Beethoven"
  // gives "Beethoven: ..." before the work.
  const string album = string(composer.Name.substr(composer.Name.rfind(' ') + 1)) + ": " + work;
  const int64_t added = FRand.Range(FEarliest, FLibraryDate - 86400);
  const int year = static_cast<int>(FRand.Range(1960, 2016));
  // 3 or 4 movements, cut to what is left.
  const int count = static_cast<int>(std::min<int64_t>(FRand.Range(3, 4), Remaining()));
  // Apple Lossless or AAC, half each.
  const int format = FRand.PerMille(500) ? 3 : 1;
  // Filed by orchestra, which is also the artist.
  const TAlbumPlace place = Place("Music", orchestra, album);
  for (int i = 0; i < count; ++i) {
    TTrack t = NewTrack(kMusic, added + i * 3);
    // Movements rotate from the one at op modulo the list size, so different works start at
    // different movements.
    t.Name = work + ": " + string(kMovements[(i + op) % std::size(kMovements)]);
    t.Artist = orchestra;
    t.AlbumArtist = orchestra;
    t.Composer = composer.Name;
    t.SortComposer = composer.Sort;
    t.Album = album;
    // This exact genre sets TTrackInfo::Classical for the smart playlist.
    t.Genre = "Classical";
    t.DiscNumber = 1, t.DiscCount = 1, t.TrackNumber = i + 1, t.TrackCount = count, t.Year = year;
    SetAudioFormat(t, format, FRand.Range(240000, 1300000));
    Locate(t, place, "m4a");
    Emit(t);
  }
}

void TGenerator::MakeCompilation() {
  const bool german = FRand.PerMille(200);
  const string albumArtist = german ? "Verschiedene Interpreten" : "Various Artists";
  const string album =
      (FRand.PerMille(500) ? "Now That's What I Call " + Phrase(kEn, 1) + " " : string("Café del ")) +
      std::to_string(FRand.Range(1, 99));
  const int64_t added = FRand.Range(FEarliest, FLibraryDate - 86400);
  const int year = static_cast<int>(FRand.Range(1990, 2016));
  const int count = static_cast<int>(std::min<int64_t>(FRand.Range(10, 20), Remaining()));
  // Compilations have no artist folder, so their files go to Music/Compilations/<album>/ when in
  // the music folder.
  const TAlbumPlace place = Place("Music/Compilations", "", album);
  for (int i = 0; i < count; ++i) {
    // Each track draws its own artist, new or known, and copies it before the next draw.
    const TArtist artist = NewOrKnownArtist();
    TTrack t = NewTrack(kMusic, added + i * 3);
    t.Name = Title(artist.Lang);
    t.Artist = artist.Name;
    t.SortArtist = artist.Sort;
    t.AlbumArtist = albumArtist;
    t.Album = album;
    t.Genre = "Pop";
    t.Flags |= fCompilation;
    t.DiscNumber = 1, t.DiscCount = 1, t.TrackNumber = i + 1, t.TrackCount = count, t.Year = year;
    SetAudioFormat(t, 0, FRand.Range(150000, 330000));
    Locate(t, place, "mp3");
    Emit(t);
  }
}

void TGenerator::MakeVideos(bool HugeMovie) {
  // The huge movie is always kind 0 and draws no kind at all, so it consumes one draw fewer than a
  // normal video group.
  const int kind = HugeMovie ? 0 : static_cast<int>(FRand.Below(3));  // movie, TV season, music video
  const int64_t added = FRand.Range(FEarliest, FLibraryDate - 86400);
  // Shared video settings: 60 % HD at 1920x1080, otherwise 640x360. The size is a random rate in
  // kbit/s times the duration, giving bytes as kbps * ms / 8, and half the videos are purchased.
  auto video = [&](TTrack& t, int64_t Ms, int KbpsLo, int KbpsHi) {
    const bool hd = FRand.PerMille(600);
    t.Flags |= fHasVideo;
    if (hd) t.Flags |= fHD;
    t.VideoWidth = hd ? 1920 : 640, t.VideoHeight = hd ? 1080 : 360;
    t.TotalTime = Ms;
    t.BitRate = static_cast<int>(FRand.Range(128, 256));
    t.SampleRate = 48000;
    t.Size = static_cast<int64_t>(FRand.Range(KbpsLo, KbpsHi)) * Ms / 8;
    const bool purchased = FRand.PerMille(500);
    t.Kind = purchased ? "Purchased MPEG-4 video file" : "MPEG-4 video file";
    if (purchased) t.Flags |= fPurchased;
  };
  if (kind == 0) {
    TTrack t = NewTrack(kMovie, added);
    t.Name = Title(FRand.PerMille(800) ? kEn : kFr);
    t.Genre = FRand.PerMille(500) ? "Drama" : "Sci-Fi & Fantasy";
    t.Year = static_cast<int>(FRand.Range(1960, 2016));
    t.Flags |= fMovie;
    // A huge movie runs at least 4500 kbit/s for 120 minutes: 4500 * 7200000 / 8 = 4050000000
    // bytes, beyond the 32-bit signed range. It counts in FHugeTracks unless Emit drops or
    // replaces the size.
    if (HugeMovie)
      video(t, FRand.Range(120, 170) * 60000, 4500, 6500);  // 4 GB and more
    else
      video(t, FRand.Range(80, 170) * 60000, 1500, 6500);
    // Movies lie directly in the Movies folder, with no artist or album folders.
    Locate(t, Place("Movies", "", ""), "m4v");
    Emit(t);
  } else if (kind == 1) {
    // Series names are two English or German words, and every episode shares one folder,
    // <series>/Season N.
    const string series = Phrase(FRand.PerMille(800) ? kEn : kDe, 2);
    const int season = static_cast<int>(FRand.Range(1, 6));
    const int count = static_cast<int>(std::min<int64_t>(FRand.Range(3, 10), Remaining()));
    const TAlbumPlace place = Place("TV Shows", series, "Season " + std::to_string(season));
    for (int i = 0; i < count; ++i) {
      TTrack t = NewTrack(kTvShow, added + i * 3);
      t.Name = Title(kEn);
      t.Artist = t.AlbumArtist = t.Series = series;
      t.Album = series + ", Season " + std::to_string(season);
      t.Genre = "Comedy";
      t.Season = season, t.EpisodeOrder = i + 1, t.TrackNumber = i + 1, t.TrackCount = count;
      // Reads "S2E5" for season 2, episode 5.
      t.Episode = "S" + std::to_string(season) + "E" + std::to_string(i + 1);
      t.Flags |= fTvShow;
      video(t, FRand.Range(20, 60) * 60000, 1000, 4000);
      Locate(t, place, "m4v");
      Emit(t);
    }
  } else {
    const TArtist artist = NewOrKnownArtist();
    TTrack t = NewTrack(kMusicVideo, added);
    t.Name = Title(artist.Lang);
    t.Artist = artist.Name;
    // Each music video forms its own single.
    t.Album = t.Name + " - Single";
    t.Genre = artist.Genre;
    t.Flags |= fMusicVideo;
    video(t, FRand.Range(180, 420) * 1000, 1000, 3000);
    Locate(t, Place("Music", artist.Name, t.Album), "m4v");
    Emit(t);
  }
}

void TGenerator::MakePodcast() {
  const string show(FRand.Pick(kPodcastShows));
  const int count = static_cast<int>(std::min<int64_t>(FRand.Range(2, 12), Remaining()));
  const TAlbumPlace place = Place("Podcasts", show, "");
  // The first release falls at least 120 days before the library date. At most 12 episodes 3..9
  // days apart add at most 108 days, so every release stays before the library date.
  int64_t released = FRand.Range(FEarliest, FLibraryDate - 86400 * 120);
  for (int i = 0; i < count; ++i) {
    released += FRand.Range(3, 9) * 86400;
    // Each episode is added 1 hour to 1 day after its release.
    TTrack t = NewTrack(kPodcast, released + FRand.Range(3600, 86400));
    // For i = 5 this gives "#105 – Title" or "Episode 105: Title".
    t.Name = (FRand.PerMille(500) ? "#" + std::to_string(100 + i) + " – "
                                  : "Episode " + std::to_string(100 + i) + ": ") +
             Title(kEn);
    t.Artist = show;
    t.Album = show;
    t.Genre = "Podcast";
    t.ReleaseDate = released;
    t.Flags |= fPodcast;
    // An episode never played is marked unplayed.
    if (t.PlayCount == 0) t.Flags |= fUnplayed;
    SetAudioFormat(t, 0, FRand.Range(15, 90) * 60000);
    Locate(t, place, "mp3");
    Emit(t);
  }
}

void TGenerator::MakeAudiobook() {
  const string author(FRand.Pick(kAudiobookAuthors));
  const string title = Title(kEn);
  const int count = static_cast<int>(std::min<int64_t>(FRand.Range(1, 3), Remaining()));
  const int64_t added = FRand.Range(FEarliest, FLibraryDate - 86400);
  const TAlbumPlace place = Place("Audiobooks", author, "");
  for (int i = 0; i < count; ++i) {
    TTrack t = NewTrack(kAudiobook, added + i * 3);
    // Parts are numbered only when there is more than one.
    t.Name = count > 1 ? title + ", Part " + std::to_string(i + 1) : title;
    t.Artist = author;
    t.Album = title;
    t.Genre = "Audiobook";
    t.TrackNumber = i + 1, t.TrackCount = count;
    SetAudioFormat(t, 1, FRand.Range(60, 600) * 60000);
    // Replaces the AAC kind set just above, while format 1 still supplies the bit rate and size.
    t.Kind = "AAC audio book file";
    Locate(t, place, "m4b");
    Emit(t);
  }
}

void TGenerator::MakeRadio() {
  TTrack t = NewTrack(kRadio, FRand.Range(FEarliest, FLibraryDate - 86400));
  // A URL track: Emit makes no file for it and counts it in FUrlTracks.
  t.Type = TTrackType::Url;
  t.Name = FRand.Pick(kRadioNames);
  t.Genre = FRand.PerMille(500) ? "Jazz" : "Eclectic";
  t.Kind = "MPEG audio stream";
  t.BitRate = FRand.PerMille(500) ? 128 : 192;
  t.SampleRate = 44100;
  // Streams write no modification date and no artwork count.
  t.DateModified = 0;
  t.ArtworkCount = 0;
  // A stream is located by its URL; some stations keep none in the library file.
  if (FRand.PerMille(800))
    t.Location = "http://radio" + std::to_string(FRand.Range(1, 9)) + ".example.net:8000/" +
                 std::to_string(t.Id) + "/stream.mp3?type=.mp3&sid=" + std::to_string(FRand.Range(1, 99));
  Emit(t);
}

// Writes the track and keeps what the playlists need; creates its file when asked.
void TGenerator::Emit(TTrack& T) {
  // Only local files may lose their size, modification date or added date entry, with chances of 1
  // %, 1 % and 0.5 %.
  if (T.Type == TTrackType::File) {
    if (FRand.PerMille(10)) T.Size = -1;
    if (FRand.PerMille(10)) T.DateModified = 0;
    if (FRand.PerMille(5)) T.DateAdded = 0;
    if (FOpt.MakeFiles) {  // a separate stream, so that the rest of the file does not change
      // Seeded from the run's seed and the track's persistent id, so the size depends only on
      // those two values.
      TRandom sizes(FOpt.Seed ^ T.PersistentId);
      // At least 256 bytes, which MakeFile relies on, since its longest leading bytes run to 12.
      T.Size = sizes.Range(256, std::max<int64_t>(256, FOpt.MaxFileSize));
    }
    ++FFileTracks;
  } else if (T.Type == TTrackType::Remote) {
    ++FRemoteTracks;
  } else {
    ++FUrlTracks;
  }
  // Counts sizes beyond the 32-bit signed range; a size of -1 never counts.
  if (T.Size > INT32_MAX) ++FHugeTracks;
  // Written before the file is made, and MakeFile uses the same size and dates that were written.
  WriteTrack(T);
  if (FOpt.MakeFiles && !T.FilePath.empty()) MakeFile(T);
  // Keeps only what the playlists use, and the full track is dropped after this.
  FInfos.push_back({T.Id, T.Media, T.Type, T.Flags, static_cast<int16_t>(T.Year),
                    static_cast<uint16_t>(std::min(T.PlayCount, 65535)), static_cast<uint8_t>(T.Rating),
                    T.Genre == "Classical", T.DateAdded, T.PlayDateUtc});
}

void TGenerator::WriteTrack(const TTrack& T) {
  TPlistWriter& w = *FOut;
  // The dict's key is the track id, written directly with its fixed indentation.
  string head = "\t\t<key>";
  AppendInt(head, T.Id);
  head += "</key>\n\t\t<dict>\n";
  w.Raw(head);
  w.Int(3, "Track ID", T.Id);
  // Each key is written only when its value is present, always in this fixed order.
  if (T.Size >= 0) w.Int(3, "Size", T.Size);
  if (T.TotalTime > 0) w.Int(3, "Total Time", T.TotalTime);
  if (T.DiscNumber > 0) w.Int(3, "Disc Number", T.DiscNumber);
  if (T.DiscCount > 0) w.Int(3, "Disc Count", T.DiscCount);
  if (T.TrackNumber > 0) w.Int(3, "Track Number", T.TrackNumber);
  if (T.TrackCount > 0) w.Int(3, "Track Count", T.TrackCount);
  if (T.Year > 0) w.Int(3, "Year", T.Year);
  if (T.Bpm > 0) w.Int(3, "BPM", T.Bpm);
  if (T.DateModified != 0) w.Date(3, "Date Modified", T.DateModified);
  if (T.DateAdded != 0) w.Date(3, "Date Added", T.DateAdded);
  if (T.BitRate > 0) w.Int(3, "Bit Rate", T.BitRate);
  if (T.SampleRate > 0) w.Int(3, "Sample Rate", T.SampleRate);
  if (!T.Comments.empty()) w.Str(3, "Comments", T.Comments);
  if (T.Normalization > 0) w.Int(3, "Normalization", T.Normalization);
  if (T.PlayCount > 0) {
    w.Int(3, "Play Count", T.PlayCount);
    // "Play Date" is local seconds since 1904: UTC seconds plus the 1904 offset plus the zone
    // offset. "Play Date UTC" holds the same moment as a date.
    w.Int(3, "Play Date", T.PlayDateUtc + kMacEpochOffset + FZoneOffset);
    w.Date(3, "Play Date UTC", T.PlayDateUtc);
  }
  if (T.SkipCount > 0) {
    w.Int(3, "Skip Count", T.SkipCount);
    w.Date(3, "Skip Date", T.SkipDate);
  }
  if (T.ReleaseDate != 0) w.Date(3, "Release Date", T.ReleaseDate);
  if (T.Rating > 0) w.Int(3, "Rating", T.Rating);
  if (T.AlbumRating > 0) w.Int(3, "Album Rating", T.AlbumRating);
  if (T.Flags & fAlbumRatingComputed) w.Bool(3, "Album Rating Computed", true);
  if (T.Flags & fLoved) w.Bool(3, "Loved", true);
  if (T.Flags & fCompilation) w.Bool(3, "Compilation", true);
  if (T.ArtworkCount > 0) w.Int(3, "Artwork Count", T.ArtworkCount);
  if (!T.Series.empty()) w.Str(3, "Series", T.Series);
  if (T.Season > 0) w.Int(3, "Season", T.Season);
  if (!T.Episode.empty()) w.Str(3, "Episode", T.Episode);
  if (T.EpisodeOrder > 0) w.Int(3, "Episode Order", T.EpisodeOrder);
  if (!T.SortAlbum.empty()) w.Str(3, "Sort Album", T.SortAlbum);
  if (!T.SortAlbumArtist.empty()) w.Str(3, "Sort Album Artist", T.SortAlbumArtist);
  if (!T.SortArtist.empty()) w.Str(3, "Sort Artist", T.SortArtist);
  if (!T.SortComposer.empty()) w.Str(3, "Sort Composer", T.SortComposer);
  if (!T.SortName.empty()) w.Str(3, "Sort Name", T.SortName);
  // Persistent ID, Track Type, Name and Kind are written for every track, even when empty.
  w.Str(3, "Persistent ID", Hex16(T.PersistentId));
  if (T.Flags & fDisabled) w.Bool(3, "Disabled", true);
  w.Str(3, "Track Type",
        T.Type == TTrackType::File     ? "File"
        : T.Type == TTrackType::Remote ? "Remote"
                                       : "URL");
  if (T.Flags & fProtected) w.Bool(3, "Protected", true);
  if (T.Flags & fPurchased) w.Bool(3, "Purchased", true);
  if (T.Flags & fPodcast) w.Bool(3, "Podcast", true);
  if (T.Flags & fUnplayed) w.Bool(3, "Unplayed", true);
  if (T.Flags & fHasVideo) {
    w.Bool(3, "Has Video", true);
    // Written as true or false whenever the track has video.
    w.Bool(3, "HD", (T.Flags & fHD) != 0);
    w.Int(3, "Video Width", T.VideoWidth);
    w.Int(3, "Video Height", T.VideoHeight);
  }
  if (T.Flags & fMovie) w.Bool(3, "Movie", true);
  if (T.Flags & fTvShow) w.Bool(3, "TV Show", true);
  if (T.Flags & fMusicVideo) w.Bool(3, "Music Video", true);
  if (T.Flags & fAppleMusic) w.Bool(3, "Apple Music", true);
  if (T.Flags & fPlaylistOnly) w.Bool(3, "Playlist Only", true);
  if (T.Flags & fExplicit) w.Bool(3, "Explicit", true);
  if (T.Flags & fGapless) w.Bool(3, "Part Of Gapless Album", true);
  w.Str(3, "Name", T.Name);
  if (!T.Artist.empty()) w.Str(3, "Artist", T.Artist);
  if (!T.AlbumArtist.empty()) w.Str(3, "Album Artist", T.AlbumArtist);
  if (!T.Composer.empty()) w.Str(3, "Composer", T.Composer);
  if (!T.Album.empty()) w.Str(3, "Album", T.Album);
  if (!T.Genre.empty()) w.Str(3, "Genre", T.Genre);
  w.Str(3, "Kind", T.Kind);
  if (!T.Location.empty()) w.Str(3, "Location", T.Location);
  if (T.FileFolderCount != 0) w.Int(3, "File Folder Count", T.FileFolderCount);
  if (T.LibraryFolderCount != 0) w.Int(3, "Library Folder Count", T.LibraryFolderCount);
  w.Line(2, "</dict>");
  // Flushing between tracks keeps the buffer near 4 MiB whatever the library size.
  w.MaybeFlush();
}

// A stand-in with the container's magic bytes, then deterministic filler; modified at "Date Modified".
void TGenerator::MakeFile(const TTrack& T) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Errors in creating the folders are not counted here; if the folder is missing, fopen fails and
  // that is counted.
  fs::create_directories(fs::path(T.FilePath).parent_path(), ec);
  FILE* f = std::fopen(T.FilePath.c_str(), "wb");
  if (f == nullptr) {
    ++FFileErrors;
    return;
  }
  string data;
  // The extension is taken after the last dot, so m4a, m4p, m4v and m4b all get the last set of
  // leading bytes.
  const string_view ext = string_view(T.FilePath).substr(T.FilePath.rfind('.') + 1);
  if (ext == "mp3")
    data.assign("ID3\x04\0\0\0\0\0\0", 10);
  else if (ext == "aif")
    data.assign("FORM\0\0\0\0AIFF", 12);
  else if (ext == "wav")
    data.assign("RIFF\0\0\0\0WAVE", 12);
  else
    data.assign(
        "\0\0\0\x20"
        "ftypM4A ",
        12);
  // The filler stream is seeded by the persistent id alone.
  TRandom fill(T.PersistentId);
  // Appends 8 bytes per draw until at least Size bytes are there, then cuts to Size exactly. Size
  // is at least 256 from Emit, so the leading bytes are never cut.
  while (static_cast<int64_t>(data.size()) < T.Size) {
    const uint64_t v = fill.Next();
    data.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  data.resize(static_cast<size_t>(T.Size));
  const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  // A failed write or close counts one error, yet the file is still stamped and counted as made.
  if (std::fclose(f) != 0 || !ok) ++FFileErrors;
  // Both access and modification times are set to "Date Modified", else "Date Added", else the
  // library date, since Emit may have dropped either date.
  const int64_t when = T.DateModified != 0 ? T.DateModified : T.DateAdded != 0 ? T.DateAdded : FLibraryDate;
  const struct timespec times[2] = {{static_cast<time_t>(when), 0}, {static_cast<time_t>(when), 0}};
  if (utimensat(AT_FDCWD, T.FilePath.c_str(), times, 0) != 0) ++FFileErrors;
  ++FFilesMade;
}

// ---- playlists -------------------------------------------------------------------------------------------

TPlaylist& TGenerator::AddPlaylist(string Name, uint64_t Parent) {
  // Returns a reference into FPlaylists, which the next AddPlaylist may move. Callers copy what
  // they need, such as the persistent id, before adding another.
  TPlaylist& p = FPlaylists.emplace_back();
  p.Name = std::move(Name);
  // Playlist ids continue in steps of 2 after the last track id.
  p.Id = FNextId;
  FNextId += 2;
  p.PersistentId = NewPersistentId();
  p.ParentPersistentId = Parent;
  p.AllItems = true;
  return p;
}

// Opaque rule blobs in the layout iTunes uses ("SLst" header, fixed-size rules).
void TGenerator::AddSmartBlobs(TPlaylist& P, int Rules) {
  // Smart Info is 92 bytes: a fixed 20-byte head, random values at offsets 20 and 27, and zeros
  // elsewhere.
  string info(92, '\0');
  const unsigned char infoHead[] = {1, 1, 0, 3, 0, 0, 0, 2, 0, 0, 0, 0x19, 0, 0, 0, 0, 0, 0, 0, 7};
  std::memcpy(info.data(), infoHead, sizeof infoHead);
  info[20] = static_cast<char>(FRand.Below(2));
  info[27] = static_cast<char>(FRand.Below(26));
  P.SmartInfo = info;
  string crit = "SLst";
  // The criteria block is "SLst", seven fixed bytes, the rule count at offset 11 and four more
  // fixed bytes, padded with zeros to 136 bytes. The count takes one byte, so Rules must stay
  // below 256.
  crit += string("\0\x01\0\x01\0\0\0", 7) + static_cast<char>(Rules) + string("\0\0\0\x01", 4);
  crit.resize(136, '\0');
  // Each rule appends 124 bytes with random values at offsets 3, 7 and 56..63, so two rules make
  // 136 + 248 = 384 bytes.
  for (int r = 0; r < Rules; ++r) {
    string rule(124, '\0');
    rule[3] = static_cast<char>(FRand.Range(1, 0x3F));
    rule[4] = 1;
    rule[7] = static_cast<char>(FRand.Range(1, 0x10));
    for (int i = 0; i < 8; ++i) rule[56 + i] = static_cast<char>(FRand.Below(256));
    crit += rule;
  }
  P.SmartCriteria = crit;
}

void TGenerator::AddUserPlaylist(uint64_t Parent, int Depth) {
  static constexpr string_view kNames[] = {
      "Road Trip 🚗",           "Dinner & Jazz",   "<3 Songs",         "Été 2015",
      "Für Elise & Co",        "作業用BGM",       "Workout",          "Chill",
      "Party Mix #3",          "100% Hits",       "Kids' Songs",      "Lieblingslieder",
      "Canciones de la playa", "Sunday > Monday", "\"Best\" of 2014", "드라이브",
      "Plätzchen backen",      "Rainy Days ☔",    "Focus / Study"};
  // 60 % of names come from the list, the rest are random titles in any language, and 30 % of all
  // names get a number 2..12 appended.
  string name =
      FRand.PerMille(600) ? string(FRand.Pick(kNames)) : Title(static_cast<TLang>(FRand.Below(kLangCount)));
  if (FRand.PerMille(300)) name += " " + std::to_string(FRand.Range(2, 12));
  // Folders occur only at depth 0 (12 %) and depth 1 (6 %), so nesting is at most two folders
  // deep.
  if (Depth < 2 && FRand.PerMille(Depth == 0 ? 120 : 60)) {  // a folder with children
    // The folder's index is kept because f may be invalidated by the children's AddPlaylist calls.
    // Top-level folders are named "Mixes" plus this index.
    const size_t folder = FPlaylists.size();
    TPlaylist& f = AddPlaylist(Depth == 0 ? "Mixes " + std::to_string(folder) : name, Parent);
    f.Folder = true;
    const uint64_t pid = f.PersistentId;
    // 1 to 4 children, each possibly a folder itself while the depth allows.
    const int children = static_cast<int>(FRand.Range(1, 4));
    for (int i = 0; i < children; ++i) AddUserPlaylist(pid, Depth + 1);
    // A folder lists the tracks of its children, each once, in the children's order.
    std::vector<int32_t> items;
    std::set<int32_t> seen;
    // Every playlist after the folder's index belongs to its subtree, since they were all added by
    // the calls above. The union therefore covers the whole subtree in order of creation, skipping
    // ids already seen.
    for (size_t i = folder + 1; i < FPlaylists.size(); ++i)
      for (int32_t id : FPlaylists[i].Items)
        if (seen.insert(id).second) items.push_back(id);
    FPlaylists[folder].Items = std::move(items);
    return;
  }
  TPlaylist& p = AddPlaylist(name, Parent);
  if (FRand.PerMille(150)) p.Description = "Songs for " + Phrase(kEn, 1) + " & " + Phrase(kFr, 1);
  // With no tracks, or 4 % of the time, the playlist stays empty and WritePlaylist writes no items
  // for it.
  if (FInfos.empty() || FRand.PerMille(40)) return;  // an empty playlist: no items entry
  const int64_t n = static_cast<int64_t>(FInfos.size());
  const int k = static_cast<int>(FRand.Below(1000));
  // 30 % hold 1..25 tracks, 50 % hold 25..150 and 20 % hold 150..1000, never more than the number
  // of tracks.
  const int64_t count = std::min<int64_t>(n, k < 300   ? FRand.Range(1, 25)
                                             : k < 800 ? FRand.Range(25, 150)
                                                       : FRand.Range(150, 1000));
  if (FRand.PerMille(400)) {  // dragged in a run of tracks
    // count <= n, so a run starting in 0..n - count always fits.
    const int64_t start = FRand.Range(0, n - count);
    for (int64_t i = 0; i < count; ++i) p.Items.push_back(FInfos[start + i].Id);
  } else {
    for (int64_t i = 0; i < count; ++i) {
      // 1.5 % of the time the previous id is repeated, and independent picks may repeat ids as
      // well.
      if (!p.Items.empty() && FRand.PerMille(15)) p.Items.push_back(p.Items.back());  // listed twice
      p.Items.push_back(FInfos[FRand.Below(n)].Id);
    }
  }
}

void TGenerator::MakePlaylists() {
  // Lists every track in the order written, and is hidden.
  TPlaylist& master = AddPlaylist("Library");
  master.Master = true;
  master.Hidden = true;
  for (const auto& t : FInfos) master.Items.push_back(t.Id);

  struct TDistinguished {
    string_view Name, Flag;
    int Kind;
    TMedia Media;
  };
  // Kinds are Music 4, Movies 2, TV Shows 3, Podcasts 10 and Audiobooks 5. Only Music and Podcasts
  // are visible, and only Music carries smart blobs.
  static constexpr TDistinguished kDistinguished[] = {{"Music", "Music", 4, kMusic},
                                                      {"Movies", "Movies", 2, kMovie},
                                                      {"TV Shows", "TV Shows", 3, kTvShow},
                                                      {"Podcasts", "Podcasts", 10, kPodcast},
                                                      {"Audiobooks", "Audiobooks", 5, kAudiobook}};
  for (const auto& d : kDistinguished) {
    TPlaylist& p = AddPlaylist(string(d.Name));
    p.DistinguishedKind = d.Kind;
    p.DistinguishedFlag = d.Flag;
    p.Hidden = d.Kind != 4 && d.Kind != 10;
    if (d.Kind == 4) AddSmartBlobs(p, 1);
    // The Music playlist also takes the music videos.
    for (const auto& t : FInfos)
      if (t.Media == d.Media || (d.Media == kMusic && t.Media == kMusicVideo)) p.Items.push_back(t.Id);
  }
  {
    TPlaylist& p = AddPlaylist("Purchased");
    // Lists every purchased track, whatever its media.
    p.DistinguishedKind = 19;
    p.DistinguishedFlag = "Purchased Music";
    for (const auto& t : FInfos)
      if (t.Flags & fPurchased) p.Items.push_back(t.Id);
  }

  // Smart playlists as iTunes ships them; their items follow their rules over the generated tracks.
  using TPick = bool (*)(const TTrackInfo&);
  // Rules is the rule count in the criteria blob, and Pick, when set, selects the items.
  struct TSmart {
    string_view Name;
    int Rules;
    TPick Pick;
  };
  // Playlists with a Pick function list every matching track in library order, and those without
  // one are ranked below.
  static constexpr TSmart kSmart[] = {
      {"90’s Music", 2,
       [](const TTrackInfo& t) { return t.Media == kMusic && t.Year >= 1990 && t.Year <= 1999; }},
      {"Classical Music", 1, [](const TTrackInfo& t) { return t.Classical; }},
      {"Music Videos", 1, [](const TTrackInfo& t) { return t.Media == kMusicVideo; }},
      {"My Top Rated", 2, [](const TTrackInfo& t) { return t.Media == kMusic && t.Rating >= 80; }},
      {"Recently Added", 1, nullptr},
      {"Recently Played", 1, nullptr},
      {"Top 25 Most Played", 2, nullptr}};
  for (const auto& s : kSmart) {
    TPlaylist& p = AddPlaylist(string(s.Name));
    AddSmartBlobs(p, s.Rules);
    if (s.Pick != nullptr) {
      for (const auto& t : FInfos)
        if (s.Pick(t)) p.Items.push_back(t.Id);
      continue;
    }
    // Ranked lists: order by the key (newest or most played first), ties by position; limited.
    std::vector<size_t> order;
    // "Recently Played" keeps only tracks with a play date and "Top 25 Most Played" only tracks
    // with a play count, while "Recently Added" keeps all.
    for (size_t i = 0; i < FInfos.size(); ++i)
      if (s.Name != "Recently Played" || FInfos[i].PlayDateUtc != 0)
        if (s.Name != "Top 25 Most Played" || FInfos[i].PlayCount != 0) order.push_back(i);
    auto key = [&](size_t i) {
      return s.Name == "Recently Added"    ? FInfos[i].DateAdded
             : s.Name == "Recently Played" ? FInfos[i].PlayDateUtc
                                           : FInfos[i].PlayCount;
    };
    // std::sort is not stable, so ties are broken by index, which keeps the order the same on
    // every standard library.
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return key(a) != key(b) ? key(a) > key(b) : a < b; });
    // "Recently Added" keeps 200 tracks and the other two keep 25.
    order.resize(std::min<size_t>(order.size(), s.Name == "Recently Added" ? 200 : 25));
    for (size_t i : order) p.Items.push_back(FInfos[i].Id);
  }

  // The user's own: about one per 200 tracks, some in folders; one that lists only cloud tracks.
  const int64_t userCount = std::max<int64_t>(2, FOpt.Tracks / 200);
  for (int64_t i = 0; i < userCount; ++i) AddUserPlaylist(0, 0);
  {  // nested folders, one holding an empty playlist
    TPlaylist& nested = AddPlaylist("Archiv & Ältere");
    nested.Folder = true;
    const uint64_t pid = nested.PersistentId;
    // Indices are used from here on because later AddPlaylist calls may move the vector.
    const size_t folder = FPlaylists.size() - 1;
    TPlaylist& inner = AddPlaylist("Vor 2010", pid);
    inner.Folder = true;
    const uint64_t innerPid = inner.PersistentId;
    AddPlaylist("Untitled Playlist", innerPid);  // empty: no items entry
    TPlaylist& old = AddPlaylist("Alte Schätze", innerPid);
    // Tracks from before 1980, at most 300, in library order.
    for (const auto& t : FInfos)
      if (t.Year > 0 && t.Year < 1980 && old.Items.size() < 300) old.Items.push_back(t.Id);
    // Both folders take the items of "Alte Schätze", the only playlist in them with items.
    FPlaylists[folder].Items = FPlaylists[folder + 1].Items = FPlaylists.back().Items;
  }
  TPlaylist& cloud = AddPlaylist("Apple Music ❤️ Favourites");
  // Up to 100 cloud tracks, in library order.
  for (const auto& t : FInfos)
    if (t.Type == TTrackType::Remote && cloud.Items.size() < 100) cloud.Items.push_back(t.Id);
}

void TGenerator::WritePlaylist(const TPlaylist& P) {
  TPlistWriter& w = *FOut;
  w.Line(2, "<dict>");
  w.Str(3, "Name", P.Name);
  // Written for every playlist, and empty when unset.
  w.Str(3, "Description", P.Description);
  if (P.Master) w.Bool(3, "Master", true);
  w.Int(3, "Playlist ID", P.Id);
  w.Str(3, "Playlist Persistent ID", Hex16(P.PersistentId));
  if (P.ParentPersistentId != 0) w.Str(3, "Parent Persistent ID", Hex16(P.ParentPersistentId));
  if (P.DistinguishedKind != 0) w.Int(3, "Distinguished Kind", P.DistinguishedKind);
  // The flag's text is itself the key, so "Music" becomes <key>Music</key><true/>.
  if (!P.DistinguishedFlag.empty()) w.Bool(3, P.DistinguishedFlag, true);
  // Hidden playlists carry "Visible" false, and visible ones write no such key.
  if (P.Hidden) w.Bool(3, "Visible", false);
  if (P.AllItems) w.Bool(3, "All Items", true);
  if (P.Folder) w.Bool(3, "Folder", true);
  // AddSmartBlobs sets both fields together, so one test covers both.
  if (!P.SmartInfo.empty()) {
    w.Data(3, "Smart Info", P.SmartInfo);
    w.Data(3, "Smart Criteria", P.SmartCriteria);
  }
  if (!P.Items.empty()) {
    w.KeyLine(3, "Playlist Items");
    w.Line(3, "<array>");
    string item;
    // Each item is its own dict with fixed indentation. The master playlist lists every track, so
    // flushing inside the loop keeps the buffer bounded.
    for (int32_t id : P.Items) {
      item = "\t\t\t\t<dict>\n\t\t\t\t\t<key>Track ID</key><integer>";
      AppendInt(item, id);
      item += "</integer>\n\t\t\t\t</dict>\n";
      w.Raw(item);
      w.MaybeFlush();
    }
    w.Line(3, "</array>");
  }
  w.Line(2, "</dict>");
  w.MaybeFlush();
}

// ---- the file --------------------------------------------------------------------------------------------

int TGenerator::Run() {
  // "-" writes to standard output, which Run flushes but never closes.
  FILE* file = FOpt.Out == "-" ? stdout : std::fopen(FOpt.Out.c_str(), "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "gen_itunes_library: cannot write %s: %s\n", FOpt.Out.c_str(), std::strerror(errno));
    return 1;
  }
  uint64_t written = 0;
  bool failed = false;
  {
    // The writer lives in this block, so its destructor runs before the file is closed below.
    TPlistWriter w(file);
    FOut = &w;
    // Must come before the header, which uses the library date and the music folder.
    MakeLibraryHeader();
    w.Raw(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n");
    static constexpr string_view kVersions[] = {"12.9.5.5", "12.8.2.3", "12.5.5.5", "12.3.2.35", "11.4"};
    w.Int(1, "Major Version", 1);
    w.Int(1, "Minor Version", 1);
    w.Date(1, "Date", FLibraryDate);
    // Drawn after the header's fixed fields, so the version string also depends on the seed.
    w.Str(1, "Application Version", FRand.Pick(kVersions));
    w.Int(1, "Features", 5);
    w.Bool(1, "Show Content Ratings", true);
    w.Str(1, "Music Folder", FileUrl(FMusicFolder));
    // Drawn after every header draw and before any track.
    w.Str(1, "Library Persistent ID", Hex16(NewPersistentId()));
    w.KeyLine(1, "Tracks");
    w.Line(1, "<dict>");
    // Mostly albums; the third group is always a radio stream and the fifth a movie of 4 GB or more.
    for (int group = 0; Remaining() > 0; ++group) {
      // k is drawn for every group, including the forced radio and movie groups. The split is 82 %
      // albums, 4 % compilations, 3 % classical, 3.5 % videos, 3.5 % podcasts, 1.5 % audiobooks
      // and 2.5 % radio. Each maker adds at least one track and at most Remaining(), so the loop
      // ends at exactly the requested count.
      const int k = static_cast<int>(FRand.Below(1000));
      if (group == 2)
        MakeRadio();
      else if (group == 4)
        MakeVideos(true);
      else if (k < 820)
        MakeMusicAlbum();
      else if (k < 860)
        MakeCompilation();
      else if (k < 890)
        MakeClassicalAlbum();
      else if (k < 925)
        MakeVideos(false);
      else if (k < 960)
        MakePodcast();
      else if (k < 975)
        MakeAudiobook();
      else
        MakeRadio();
    }
    w.Line(1, "</dict>");
    // Playlists need the full FInfos list, so they are built only after every track, and their ids
    // follow the track ids.
    MakePlaylists();
    w.KeyLine(1, "Playlists");
    w.Line(1, "<array>");
    for (const auto& p : FPlaylists) WritePlaylist(p);
    w.Line(1, "</array>");
    w.Raw("</dict>\n</plist>\n");
    // An explicit flush, so that Written and Failed cover the last bytes.
    w.Flush();
    written = w.Written();
    failed = w.Failed();
  }
  // A failed close or flush joins any earlier write failure, and either one fails the run.
  if (file != stdout)
    failed = std::fclose(file) != 0 || failed;
  else
    failed = std::fflush(file) != 0 || failed;
  if (failed) {
    std::fprintf(stderr, "gen_itunes_library: writing %s failed\n", FOpt.Out.c_str());
    return 1;
  }
  // The summary goes to standard error, leaving standard output to the library when --out is "-".
  std::fprintf(
      stderr,
      "gen_itunes_library: %zu tracks (%lld file, %lld remote, %lld url; %lld of 2 GiB or more, %lld "
      "decomposed paths), %zu playlists, %llu bytes",
      FInfos.size(), static_cast<long long>(FFileTracks), static_cast<long long>(FRemoteTracks),
      static_cast<long long>(FUrlTracks), static_cast<long long>(FHugeTracks),
      static_cast<long long>(FNfdPaths), FPlaylists.size(), static_cast<unsigned long long>(written));
  if (FOpt.MakeFiles) std::fprintf(stderr, ", %lld files made", static_cast<long long>(FFilesMade));
  std::fprintf(stderr, "\n");
  // Media files that could not be made fail the run, even though the library file was written.
  if (FFileErrors > 0) {
    std::fprintf(stderr, "gen_itunes_library: %d media files could not be made\n", FFileErrors);
    return 1;
  }
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: gen_itunes_library --tracks N --seed S --out FILE|-\n"
               "                          [--file-root DIR [--make-files [--max-file-size BYTES]]]\n");
  // Exit status 2 marks bad arguments, against 1 for failures in writing.
  return 2;
}

bool ParseNumber(string_view Text, int64_t& Value) {
  const auto res = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  // The whole text must be a decimal integer, so "12x", "" and a leading "+" all fail, and
  // overflow fails through ec.
  return res.ec == std::errc() && res.ptr == Text.data() + Text.size();
}

}  // namespace

int GenerateItunesLibrary(const TLibraryGenOptions& Options) {
  // An output is required, and making files requires a file root, so files are only ever created
  // beneath that root.
  if (Options.Out.empty() || (Options.MakeFiles && Options.FileRoot.empty())) return Usage();
  return TGenerator(Options).Run();
}

int GenItunesLibraryMain(int argc, char** argv) {
  TOptions opt;
  for (int i = 1; i < argc; ++i) {
    const string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    int64_t n = 0;
    // Accepts track counts of 0..20000000. A missing, malformed or out-of-range value falls
    // through to usage.
    if (arg == "--tracks" && hasValue && ParseNumber(argv[i + 1], n) && n >= 0 && n <= 20000000) {
      opt.Tracks = n, ++i;
    } else if (arg == "--seed" && hasValue && ParseNumber(argv[i + 1], n)) {
      // Negative seeds are accepted and reinterpreted as unsigned, so -1 becomes the largest seed.
      opt.Seed = static_cast<uint64_t>(n), ++i;
    } else if (arg == "--out" && hasValue) {
      opt.Out = argv[++i];
    } else if (arg == "--file-root" && hasValue) {
      std::error_code ec;
      // The root is made absolute and normalized, and trailing slashes are cut. "/" becomes empty,
      // since every folder is built as root + "/..." and would otherwise start with "//".
      opt.FileRoot = std::filesystem::absolute(argv[++i], ec).lexically_normal().string();
      while (opt.FileRoot.size() > 1 && opt.FileRoot.back() == '/') opt.FileRoot.pop_back();
      if (opt.FileRoot == "/") opt.FileRoot.clear();
    } else if (arg == "--make-files") {
      // Takes no value of its own.
      opt.MakeFiles = true;
    } else if (arg == "--max-file-size" && hasValue && ParseNumber(argv[i + 1], n) && n >= 256) {
      opt.MaxFileSize = n, ++i;
    } else {
      // Any unknown option, or a known one missing its value, prints usage.
      return Usage();
    }
  }
  return GenerateItunesLibrary(opt);
}
