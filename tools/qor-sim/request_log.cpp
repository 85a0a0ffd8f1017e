/*
 * Writes each block whole under one lock and flushes after it, so blocks from concurrent requests
 * never interleave.
 */
#include "request_log.h"

namespace qorsim {

RequestLog::~RequestLog() {
  if (FFile) std::fclose(FFile);
}

std::FILE* RequestLog::OpenFile(const std::string& Path) {
  // Append mode keeps the text of earlier runs.
  return std::fopen(Path.c_str(), "ab");
}

void RequestLog::Write(const std::string& Block) {
  std::lock_guard lock(FLock);
  if (FToStderr) {
    std::fwrite(Block.data(), 1, Block.size(), stderr);
    std::fflush(stderr);
  }
  if (FFile) {
    std::fwrite(Block.data(), 1, Block.size(), FFile);
    std::fflush(FFile);
  }
}

}  // namespace qorsim
