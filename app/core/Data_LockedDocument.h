#pragma once
// TDOX_LockedDocument: a record shared between threads, whose loads and name-less saves hold its own
// re-entrant lock; the lock is re-entered when a stream or file load runs the virtual string load.

#include <string>
#include <string_view>

#include "foundation/Zyn_XML_DataObject_Base.h"
#include "platform/Thread.h"

class TDOX_LockedDocument : public TDOX_Base {
 public:
  // ANodeName is the record's element; ADocumentName the root the name-less saves write.
  TDOX_LockedDocument(std::string ANodeName, std::string_view ADocumentName);

  // Under the record's lock; results as TDOX_Base's.
  bool LoadFrom_String(std::string_view Str) override;
  bool LoadFrom_Stream(TStream* S) override;
  bool LoadFrom_File(const std::string& FQFilename) override;

  // The saves with a document name are TDOX_Base's; these use the record's own, under the lock.
  using TDOX_Base::SaveTo_File;
  using TDOX_Base::SaveTo_Stream;
  using TDOX_Base::SaveTo_String;
  std::string SaveTo_String();
  bool SaveTo_Stream(TStream* S);
  bool SaveTo_File(const std::string& FQFilename);

 private:
  TCriticalSection FCS;
  std::string FDocumentName;
};
