#pragma once
// Errors that operations raise carry an English message; everything derives from one type.

#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& Msg) : std::runtime_error(Msg) {}
  std::string Message() const { return what(); }
};

// A value that does not convert (date-time texts, numbers).
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// A stream or file operation that failed (open, read, write).
class EStreamError : public Exception {
 public:
  using Exception::Exception;
};
