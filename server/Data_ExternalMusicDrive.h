#pragma once
// TDOC_ExternalMusicDrive: a QOR server's answer about its external music drive, as the element
//   <external_music_drive><available>true|false</available><external_drives>..</external_drives>
// (the drives in TDOC_ExternalDriveList's form).
// Filled on a request thread, then handed to the main thread, which alone uses it from then on.

#include <memory>

#include "foundation/Zyn_XML_DataObject_Base.h"
#include "server/Data_ExternalDrive_List.h"

class TDOC_ExternalMusicDrive final : public TDOX_Base {
 public:
  TDOC_ExternalMusicDrive();
  // A deep copy of Obj when it is a status record, else the defaults.
  explicit TDOC_ExternalMusicDrive(const TDOX_Base* Obj);
  TDOC_ExternalMusicDrive(const TDOC_ExternalMusicDrive& Obj);
  ~TDOC_ExternalMusicDrive() override;

  void CreateInternal() override;
  void Initialize() override;
  void Duplicate(const TDOX_Base* Obj) override;
  void WriteToNode(TXmlNode ANode) override;
  void ReadFromNode(TXmlNode ANode) override;

  // The server has a usable music drive.
  bool Available() const { return FAvailable; }
  void SetAvailable(bool Value) { FAvailable = Value; }
  // The drives the server sees; owned by this record.
  TDOC_ExternalDriveList* KnownDrives() const { return FKnownDrives.get(); }

 private:
  bool FAvailable = false;
  std::unique_ptr<TDOC_ExternalDriveList> FKnownDrives;
};
