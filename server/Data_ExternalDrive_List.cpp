/*
 * Keeps an owned, ordered list of external drives and maps it to and from an XML element with one
 * child element per drive. Construction makes the list in CreateInternal before Initialize empties
 * it, and both copy constructors go through Duplicate, which appends deep copies of the other
 * list's drives. Add and Find share one matching rule: device paths match with letter case ignored
 * unless Find is asked for an exact match. Add therefore refuses a path that differs from a listed
 * one only in case, while ReadFromNode and Duplicate append without that check.
 */
#include "server/Data_ExternalDrive_List.h"

#include "platform/Strings.h"

namespace {

constexpr std::string_view kNodeName = "external_drives";

}  // namespace

// Both paths are upper-cased first, so "/dev/sdb1" and "/DEV/SDB1" compare as 0.
int Compare_ByDevicePath(const TDOC_ExternalDrive& Left, const TDOC_ExternalDrive& Right) {
  return UpperCase(Left.DevicePath()).compare(UpperCase(Right.DevicePath()));
}

TDOC_ExternalDriveList::TDOC_ExternalDriveList() : TDOX_Base(std::string(kNodeName)) {
  CreateInternal();
  Initialize();
}

// Delegating to the default constructor makes the list exist before Duplicate fills it.
TDOC_ExternalDriveList::TDOC_ExternalDriveList(const TDOX_Base* Obj) : TDOC_ExternalDriveList() {
  Duplicate(Obj);
}

TDOC_ExternalDriveList::TDOC_ExternalDriveList(const TDOC_ExternalDriveList& Obj) : TDOC_ExternalDriveList() {
  Duplicate(&Obj);
}

TDOC_ExternalDriveList::~TDOC_ExternalDriveList() {
  DropAllExternalDrives();
}

void TDOC_ExternalDriveList::CreateInternal() {
  TDOX_Base::CreateInternal();
  FExternalDrives = std::make_unique<TGList<TDOC_ExternalDrive>>();
}

void TDOC_ExternalDriveList::Initialize() {
  TDOX_Base::Initialize();
  DropAllExternalDrives();
}

void TDOC_ExternalDriveList::Duplicate(const TDOX_Base* Obj) {
  // Copying into itself would append to the list being walked, so self is skipped.
  if (Obj == this) return;
  TDOX_Base::Duplicate(Obj);
  // Any other TDOX_Base type copies only the base part and leaves this list as it was.
  if (const auto* Other = dynamic_cast<const TDOC_ExternalDriveList*>(Obj)) {
    for (const auto& Drive : *Other->FExternalDrives) {
      FExternalDrives->Add(std::make_unique<TDOC_ExternalDrive>(Drive.get()));
    }
  }
}

void TDOC_ExternalDriveList::DropAllExternalDrives() {
  // The null check lets this run before CreateInternal has made the list.
  if (FExternalDrives) FExternalDrives->Clear();
}

int TDOC_ExternalDriveList::Count() const {
  return static_cast<int>(FExternalDrives->Count());
}

TDOC_ExternalDrive* TDOC_ExternalDriveList::GetEntry(int Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return (*FExternalDrives)[static_cast<size_t>(Index)];
}

bool TDOC_ExternalDriveList::Add(std::unique_ptr<TDOC_ExternalDrive>& ExternalDrive) {
  if (!ExternalDrive) return false;
  // Matching ignores case: with "/dev/sdb1" listed, "/DEV/SDB1" is refused and stays with the
  // caller.
  if (Find(ExternalDrive->DevicePath(), false)) return false;
  FExternalDrives->Add(std::move(ExternalDrive));
  return true;
}

TDOC_ExternalDrive* TDOC_ExternalDriveList::Find(std::string_view DevicePath, bool CaseSensitive) const {
  // The wanted path is upper-cased once, outside the loop; each listed path is upper-cased per
  // comparison.
  const std::string Wanted = CaseSensitive ? std::string(DevicePath) : UpperCase(DevicePath);
  for (const auto& Drive : *FExternalDrives) {
    if (CaseSensitive ? Drive->DevicePath() == Wanted : UpperCase(Drive->DevicePath()) == Wanted)
      return Drive.get();
  }
  return nullptr;
}

void TDOC_ExternalDriveList::Sort_byMountName() {
  FExternalDrives->Sort(Compare_ByDevicePath);
}

void TDOC_ExternalDriveList::WriteToNode(TXmlNode ANode) {
  TDOX_Base::WriteToNode(ANode);
  if (!ANode) return;
  for (const auto& Drive : *FExternalDrives) ChildNode_AddAndWrite(ANode, Drive.get());
}

void TDOC_ExternalDriveList::ReadFromNode(TXmlNode ANode) {
  TDOX_Base::ReadFromNode(ANode);
  if (!ANode) return;
  // The element name comes from a default drive, so reading looks for the same name each drive
  // writes.
  const std::string DriveNodeName = TDOC_ExternalDrive().NodeName();
  for (TXmlNode Child = ANode.first_child(); Child; Child = Child.next_sibling()) {
    // Text, comments and elements with other names are passed over.
    if (Child.type() != pugi::node_element || DriveNodeName != Child.name()) continue;
    auto Drive = std::make_unique<TDOC_ExternalDrive>();
    Drive->ReadFromNode(Child);
    FExternalDrives->Add(std::move(Drive));
  }
}
