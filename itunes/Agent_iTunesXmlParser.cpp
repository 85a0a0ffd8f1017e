#include "itunes/Agent_iTunesXmlParser.h"

#include "platform/Files.h"

TAgent_iTunesXmlParser::TAgent_iTunesXmlParser(std::string AFQFilename)
    : FFQFilename(std::move(AFQFilename)), FData(std::make_unique<TDOC_iTunesLibrary>()) {
  SetFreeOnTerminate(true);
}

TAgent_iTunesXmlParser::~TAgent_iTunesXmlParser() {
  // A thread that does not free itself may be destroyed while it runs: wait before FData goes.
  StopAndWait();
}

void TAgent_iTunesXmlParser::Execute() {
  FSuccess = TDOC_iTunesLibrary::ReadFromPListXML(FFQFilename, FData.get(), FErrorMsg);
  if (FSuccess) {
    int64_t Seconds = 0;
    FDataAge = FileAgeUnix(FFQFilename, Seconds) ? Seconds : -1;
  }
  Sleep(kPauseAfterReadingMs);
}
