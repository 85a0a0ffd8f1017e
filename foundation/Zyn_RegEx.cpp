/*
 * Wraps PCRE2, with 8-bit code units in UTF mode, behind TRegularExpression. SetExpression
 * compiles the pattern and stores either the compiled code or the error code and offset in a
 * TCompiled. A compile error is raised only later, by Compiled(), on the next Exec or Replace.
 * Exec discards the previous match result, runs one match on a UTF-8-repaired copy of the subject,
 * and copies each group's text, index and length; MatchCount and GetMatch read that stored result.
 * Replace substitutes every match, retrying once with a larger buffer when PCRE2 reports that the
 * output did not fit.
 */
#include "foundation/Zyn_RegEx.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "platform/Strings.h"

namespace {

std::string ErrorText(int Code) {
  PCRE2_UCHAR Buffer[256];
  // A negative result means an unknown error code or a buffer too small, and the numeric code is
  // used instead.
  const int N = pcre2_get_error_message(Code, Buffer, sizeof Buffer);
  if (N < 0) return "regular expression error " + IntToStr(Code);
  return std::string(reinterpret_cast<const char*>(Buffer), static_cast<size_t>(N));
}

// PCRE2 in UTF mode refuses subjects that are not well-formed UTF-8; they are read as text with
// U+FFFD in place of every bad sequence, as any other reader of the system does.
std::string WellFormed(std::string_view S) {
  if (IsValidUtf8(S)) return std::string(S);
  return Utf16ToUtf8(Utf8ToUtf16(S));
}

// Lets the match data be freed on every exit from Exec, including the throws.
struct TMatchDataDeleter {
  void operator()(pcre2_match_data* M) const { pcre2_match_data_free(M); }
};
using TMatchData = std::unique_ptr<pcre2_match_data, TMatchDataDeleter>;

}  // namespace

struct TRegularExpression::TCompiled {
  pcre2_code* Code = nullptr;
  int ErrorCode = 0;
  size_t ErrorOffset = 0;
  // Code stays null after a failed compile, and pcre2_code_free ignores a null pointer.
  ~TCompiled() { pcre2_code_free(Code); }
};

TRegularExpression::TRegularExpression() = default;

TRegularExpression::TRegularExpression(std::string_view Expression, TRegExOptions Options)
    : FOptions(Options) {
  SetExpression(Expression);
}

TRegularExpression::~TRegularExpression() = default;

void TRegularExpression::SetExpression(std::string_view Expression) {
  uint32_t Flags = PCRE2_UTF;
  if (FOptions.Contains(TRegExOption::roIgnoreCase)) Flags |= PCRE2_CASELESS;
  if (FOptions.Contains(TRegExOption::roMultiLine)) Flags |= PCRE2_MULTILINE;
  if (FOptions.Contains(TRegExOption::roSingleLine)) Flags |= PCRE2_DOTALL;

  auto C = std::make_unique<TCompiled>();
  pcre2_compile_context* Context = pcre2_compile_context_create(nullptr);
  // With PCRE2_NEWLINE_ANY, "$" and, under roMultiLine, "^" recognise CR, LF, CRLF and the other
  // Unicode line endings.
  if (Context) pcre2_set_newline(Context, PCRE2_NEWLINE_ANY);
  PCRE2_SIZE Offset = 0;
  C->Code = Context ? pcre2_compile(reinterpret_cast<PCRE2_SPTR>(Expression.data()), Expression.size(), Flags,
                                    &C->ErrorCode, &Offset, Context)
                    : nullptr;
  // A failed context allocation is recorded as an out-of-memory compile error, so Compiled()
  // raises it like any other error.
  if (!Context) C->ErrorCode = PCRE2_ERROR_NOMEMORY;
  C->ErrorOffset = Offset;
  pcre2_compile_context_free(Context);
  // The previous compilation is replaced only here, whether or not this one succeeded.
  FRegEx = std::move(C);
}

const TRegularExpression::TCompiled* TRegularExpression::Compiled() const {
  // A default-constructed object has no FRegEx, so null is returned and callers treat it as no
  // match or no change.
  if (FRegEx && !FRegEx->Code) {
    throw ERegularExpressionError(ErrorText(FRegEx->ErrorCode) + " at offset " +
                                  IntToStr(static_cast<int64_t>(FRegEx->ErrorOffset)));
  }
  return FRegEx.get();
}

bool TRegularExpression::Exec(std::string_view Value) {
  // The old result is dropped first, so after no match or a throw MatchCount is 0.
  FMatch = std::make_unique<TMatchResult>();
  const TCompiled* C = Compiled();
  if (!C) return false;

  // Group indexes and lengths refer to this repaired copy, which can differ from the caller's
  // bytes.
  const std::string Subject = WellFormed(Value);
  TMatchData Data(pcre2_match_data_create_from_pattern(C->Code, nullptr));
  if (!Data) throw ERegularExpressionError(ErrorText(PCRE2_ERROR_NOMEMORY));
  const int Rc = pcre2_match(C->Code, reinterpret_cast<PCRE2_SPTR>(Subject.data()), Subject.size(), 0, 0,
                             Data.get(), nullptr);
  if (Rc == PCRE2_ERROR_NOMATCH) return false;
  if (Rc < 0) throw ERegularExpressionError(ErrorText(Rc));

  // The match data is sized from the pattern, so Rc is never 0 (too small).
  const PCRE2_SIZE* Vector = pcre2_get_ovector_pointer(Data.get());
  FMatch->Success = true;
  FMatch->Groups.resize(static_cast<size_t>(Rc));
  for (int I = 0; I < Rc; ++I) {
    TMatchGroup& G = FMatch->Groups[static_cast<size_t>(I)];
    const PCRE2_SIZE Start = Vector[2 * I];
    const PCRE2_SIZE End = Vector[2 * I + 1];
    // A group that did not take part keeps Success false and an empty Value, so GetMatch returns
    // "" for it.
    if (Start == PCRE2_UNSET || End < Start) continue;
    G.Success = true;
    G.Index = static_cast<int>(Start);
    G.Length = static_cast<int>(End - Start);
    G.Value = Subject.substr(Start, End - Start);
  }
  return true;
}

int TRegularExpression::MatchCount() const {
  if (!FMatch || !FMatch->Success) return 0;
  return static_cast<int>(FMatch->Groups.size());
}

std::string TRegularExpression::GetMatch(int Index) const {
  // An index outside the groups, or any index when there is no match, gives "".
  if (Index < 0 || Index >= MatchCount()) return {};
  return FMatch->Groups[static_cast<size_t>(Index)].Value;
}

std::string TRegularExpression::Replace(std::string_view InputStr, std::string_view ReplaceStr) const {
  const TCompiled* C = Compiled();
  if (!C) return std::string(InputStr);

  const std::string Subject = WellFormed(InputStr);
  const std::string Replacement = WellFormed(ReplaceStr);
  // GLOBAL replaces every match; OVERFLOW_LENGTH makes a buffer that is too small report the
  // length needed; UNSET_EMPTY inserts nothing for references to unset groups instead of failing.
  constexpr uint32_t Flags =
      PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH | PCRE2_SUBSTITUTE_UNSET_EMPTY;
  // A first guess at the output size; a longer result takes the second attempt.
  std::string Out(Subject.size() + Replacement.size() + 64, '\0');
  // The second attempt uses the exact length reported by the first, and if it still fails the loop
  // ends and the error is thrown.
  for (int Attempt = 0; Attempt < 2; ++Attempt) {
    PCRE2_SIZE Length = Out.size();
    const int Rc = pcre2_substitute(C->Code, reinterpret_cast<PCRE2_SPTR>(Subject.data()), Subject.size(), 0,
                                    Flags, nullptr, nullptr, reinterpret_cast<PCRE2_SPTR>(Replacement.data()),
                                    Replacement.size(), reinterpret_cast<PCRE2_UCHAR*>(Out.data()), &Length);
    if (Rc >= 0) {
      // On success Length excludes the terminating zero, so the resize keeps only the text.
      Out.resize(Length);
      return Out;
    }
    if (Rc != PCRE2_ERROR_NOMEMORY) throw ERegularExpressionError(ErrorText(Rc));
    Out.assign(Length, '\0');  // the size needed, its terminating zero included
  }
  throw ERegularExpressionError(ErrorText(PCRE2_ERROR_NOMEMORY));
}
