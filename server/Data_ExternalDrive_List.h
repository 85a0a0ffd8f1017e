#pragma once
// TDOC_ExternalDriveList: the external drives a QOR server sees, as the element "external_drives"
// holding one "external_drive" per drive in list order. The list owns its drives.

#include <memory>
#include <string_view>

#include "foundation/Zyn_Generics.h"
#include "foundation/Zyn_XML_DataObject_Base.h"
#include "server/Data_ExternalDrive.h"

// Device paths compared with ASCII letter case ignored: negative, 0 or positive.
int Compare_ByDevicePath(const TDOC_ExternalDrive& Left, const TDOC_ExternalDrive& Right);

class TDOC_ExternalDriveList final : public TDOX_Base {
 public:
  TDOC_ExternalDriveList();
  // A deep copy of Obj when it is a drive list, else empty.
  explicit TDOC_ExternalDriveList(const TDOX_Base* Obj);
  TDOC_ExternalDriveList(const TDOC_ExternalDriveList& Obj);
  ~TDOC_ExternalDriveList() override;

  void CreateInternal() override;
  void Initialize() override;
  void Duplicate(const TDOX_Base* Obj) override;
  void WriteToNode(TXmlNode ANode) override;
  void ReadFromNode(TXmlNode ANode) override;

  // Frees every drive.
  void DropAllExternalDrives();
  void Clear() { DropAllExternalDrives(); }
  int Count() const;
  // The listed drive itself (still owned by the list), or null outside 0 .. Count-1.
  TDOC_ExternalDrive* GetEntry(int Index) const;
  TDOC_ExternalDrive* ExternalDrive(int Index) const { return GetEntry(Index); }
  const TGList<TDOC_ExternalDrive>& ExternalDrives() const { return *FExternalDrives; }

  // Appends the drive, which the list then owns (ExternalDrive becomes null), unless it is null or
  // its device path is listed already in some letter case: false, and the caller keeps it.
  bool Add(std::unique_ptr<TDOC_ExternalDrive>& ExternalDrive);
  // The first drive with that device path (exact, or with ASCII letter case ignored), or null.
  TDOC_ExternalDrive* Find(std::string_view DevicePath, bool CaseSensitive) const;
  // Orders the drives by Compare_ByDevicePath (the mount point plays no part).
  void Sort_byMountName();

 private:
  std::unique_ptr<TGList<TDOC_ExternalDrive>> FExternalDrives;
};
