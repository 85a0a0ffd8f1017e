#pragma once
// The one-shot worker that reads the iTunes library file off the main thread. Created suspended and
// self-freeing; the owner sets OnTerminate and calls Start. The thread reads the file into its own
// library, takes the file's modification time on success, waits one second (cut short when it is
// cancelled or the program shuts down) and ends. The owner reads Success, ErrorMsg and DataAge, and
// copies Data, in the termination event (main thread); the thread frees its library right after
// that event. Nothing is read while the thread runs.

#include <cstdint>
#include <memory>
#include <string>

#include "itunes/Data_iTunesLibrary.h"
#include "platform/Thread.h"

class TAgent_iTunesXmlParser : public TThread {
 public:
  explicit TAgent_iTunesXmlParser(std::string AFQFilename);
  ~TAgent_iTunesXmlParser() override;

  const std::string& FQFilename() const { return FFQFilename; }
  // After a successful reading: the file's modification time in seconds since 1970-01-01 UTC, or
  // -1 when it cannot be had; 0 otherwise.
  int64_t DataAge() const { return FDataAge; }
  // The library that the reading filled; owned by the thread.
  TDOC_iTunesLibrary* Data() const { return FData.get(); }
  // Takes the library away from the thread (in the termination event), so the owner need not copy it.
  std::unique_ptr<TDOC_iTunesLibrary> TakeData() { return std::move(FData); }
  bool Success() const { return FSuccess; }
  const std::string& ErrorMsg() const { return FErrorMsg; }

  // The pause after the reading, before the thread ends (TThread::Sleep: Terminate ends it).
  static constexpr int kPauseAfterReadingMs = 1000;

 protected:
  void Execute() override;

 private:
  std::string FFQFilename;
  int64_t FDataAge = 0;
  std::unique_ptr<TDOC_iTunesLibrary> FData;
  bool FSuccess = false;
  std::string FErrorMsg;
};
