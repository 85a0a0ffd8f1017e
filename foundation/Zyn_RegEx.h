#pragma once
// TRegularExpression: a compiled PCRE2 expression (8-bit, UTF-8 mode, any line-break sequence as
// newline) and the groups of its last match. One object belongs to the thread that created it.
// A pattern that does not compile raises ERegularExpressionError at its first use (Exec, Replace).

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exception.h"
#include "platform/Object.h"

enum class TRegExOption : uint8_t { roNone, roIgnoreCase, roMultiLine, roSingleLine };

// A set of TRegExOption.
class TRegExOptions {
 public:
  constexpr TRegExOptions() = default;
  constexpr TRegExOptions(std::initializer_list<TRegExOption> Options) {
    for (TRegExOption O : Options) Include(O);
  }
  constexpr bool Contains(TRegExOption Option) const { return (FBits & Bit(Option)) != 0; }
  constexpr TRegExOptions& Include(TRegExOption Option) {
    FBits = static_cast<uint8_t>(FBits | Bit(Option));
    return *this;
  }
  constexpr TRegExOptions& Exclude(TRegExOption Option) {
    FBits = static_cast<uint8_t>(FBits & ~Bit(Option));
    return *this;
  }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr bool operator==(const TRegExOptions&) const = default;

 private:
  static constexpr uint8_t Bit(TRegExOption Option) {
    return static_cast<uint8_t>(1u << static_cast<unsigned>(Option));
  }
  uint8_t FBits = 0;
};

// The pattern does not compile, a replacement is malformed, or matching failed inside PCRE2
// (a resource limit); "no match" is never an error.
class ERegularExpressionError : public Exception {
 public:
  using Exception::Exception;
};

class TRegularExpression : public TObject {
 public:
  // No expression: Exec never matches and Replace returns its input.
  TRegularExpression();
  // Compiles Expression with Options; a compile error is kept and raised at first use.
  TRegularExpression(std::string_view Expression, TRegExOptions Options);
  ~TRegularExpression() override;

  TRegularExpression(const TRegularExpression&) = delete;
  TRegularExpression& operator=(const TRegularExpression&) = delete;

  // Finds the first match in Value and keeps its groups (replacing the last match); true when found.
  // Text that is not well-formed UTF-8 is matched with each bad sequence read as U+FFFD.
  bool Exec(std::string_view Value);
  // Groups of the last match, group 0 included, up to the highest group that took part; 0 after a
  // failed Exec.
  int MatchCount() const;
  // The text of group Index of the last match; empty outside 0 .. MatchCount-1 and for a group that
  // did not take part.
  std::string GetMatch(int Index) const;
  // InputStr with every match replaced by ReplaceStr, in which "$n", "${n}", "${name}" stand for a
  // group's text and "$$" for "$". The last match is not touched.
  std::string Replace(std::string_view InputStr, std::string_view ReplaceStr) const;

  TRegExOptions Options() const { return FOptions; }

 private:
  struct TMatchGroup {
    int Index = 0;
    int Length = 0;
    bool Success = false;
    std::string Value;
  };
  struct TMatchResult {
    bool Success = false;
    std::vector<TMatchGroup> Groups;
  };
  struct TCompiled;

  void SetExpression(std::string_view Expression);
  const TCompiled* Compiled() const;  // raises the kept compile error

  std::unique_ptr<TCompiled> FRegEx;
  std::unique_ptr<TMatchResult> FMatch;
  TRegExOptions FOptions;
};
