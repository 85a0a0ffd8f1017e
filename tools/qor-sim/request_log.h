#pragma once
// The request log: one block of text per request received (HTTP request line and headers, or a
// discovery datagram), written whole to stderr and to an optional file. Thread-safe.

#include <cstdio>
#include <mutex>
#include <string>

namespace qorsim {

class RequestLog {
 public:
  RequestLog(bool ToStderr, std::FILE* File) : FToStderr(ToStderr), FFile(File) {}
  ~RequestLog();
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;

  static std::FILE* OpenFile(const std::string& Path);  // null on failure
  void Write(const std::string& Block);

 private:
  bool FToStderr;
  std::FILE* FFile;  // owned, may be null
  std::mutex FLock;
};

}  // namespace qorsim
