/*
 * Loads and saves that go through these methods never overlap, because each one holds FCS for the
 * whole TDOX_Base call. Property setters take no lock.
 */
#include "app/core/Data_LockedDocument.h"

#include <mutex>
#include <utility>

// ADocumentName is copied into an owned string, so the caller's view need not outlive the record.
TDOX_LockedDocument::TDOX_LockedDocument(std::string ANodeName, std::string_view ADocumentName)
    : TDOX_Base(std::move(ANodeName)), FDocumentName(ADocumentName) {}

bool TDOX_LockedDocument::LoadFrom_String(std::string_view Str) {
  TLock Guard(FCS);
  return TDOX_Base::LoadFrom_String(Str);
}

bool TDOX_LockedDocument::LoadFrom_Stream(TStream* S) {
  TLock Guard(FCS);
  return TDOX_Base::LoadFrom_Stream(S);
}

bool TDOX_LockedDocument::LoadFrom_File(const std::string& FQFilename) {
  TLock Guard(FCS);
  return TDOX_Base::LoadFrom_File(FQFilename);
}

std::string TDOX_LockedDocument::SaveTo_String() {
  TLock Guard(FCS);
  return TDOX_Base::SaveTo_String(FDocumentName);
}

bool TDOX_LockedDocument::SaveTo_Stream(TStream* S) {
  TLock Guard(FCS);
  return TDOX_Base::SaveTo_Stream(S, FDocumentName);
}

bool TDOX_LockedDocument::SaveTo_File(const std::string& FQFilename) {
  TLock Guard(FCS);
  return TDOX_Base::SaveTo_File(FQFilename, FDocumentName);
}
