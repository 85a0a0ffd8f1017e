/*
 * Holds whether the server has a usable music drive, together with an owned list of the drives it
 * sees, and maps both to and from XML. CreateInternal makes the list before Initialize resets the
 * flag and empties the list. Duplicate copies the flag and deep-copies the list. Writing puts the
 * "available" element before the nested list element, and reading finds each of them by name.
 */
#include "server/Data_ExternalMusicDrive.h"

namespace {

constexpr std::string_view kNodeName = "external_music_drive";
constexpr std::string_view kAvailable = "available";

}  // namespace

TDOC_ExternalMusicDrive::TDOC_ExternalMusicDrive() : TDOX_Base(std::string(kNodeName)) {
  CreateInternal();
  Initialize();
}

TDOC_ExternalMusicDrive::TDOC_ExternalMusicDrive(const TDOX_Base* Obj) : TDOC_ExternalMusicDrive() {
  Duplicate(Obj);
}

TDOC_ExternalMusicDrive::TDOC_ExternalMusicDrive(const TDOC_ExternalMusicDrive& Obj)
    : TDOC_ExternalMusicDrive() {
  Duplicate(&Obj);
}

TDOC_ExternalMusicDrive::~TDOC_ExternalMusicDrive() = default;

void TDOC_ExternalMusicDrive::CreateInternal() {
  TDOX_Base::CreateInternal();
  FKnownDrives = std::make_unique<TDOC_ExternalDriveList>();
}

void TDOC_ExternalMusicDrive::Initialize() {
  TDOX_Base::Initialize();
  FAvailable = false;
  // The guard lets Initialize also run before CreateInternal has made the list.
  if (FKnownDrives) FKnownDrives->Initialize();
}

void TDOC_ExternalMusicDrive::Duplicate(const TDOX_Base* Obj) {
  if (Obj == this) return;
  TDOX_Base::Duplicate(Obj);
  // Any other TDOX_Base type copies only the base part; the flag and the drives stay as they were.
  if (const auto* Other = dynamic_cast<const TDOC_ExternalMusicDrive*>(Obj)) {
    FAvailable = Other->FAvailable;
    FKnownDrives->Duplicate(Other->FKnownDrives.get());
  }
}

void TDOC_ExternalMusicDrive::WriteToNode(TXmlNode ANode) {
  TDOX_Base::WriteToNode(ANode);
  if (!ANode) return;
  ChildNode_Write_AsBoolean(ANode, kAvailable, FAvailable);
  ChildNode_AddAndWrite(ANode, FKnownDrives.get());
}

void TDOC_ExternalMusicDrive::ReadFromNode(TXmlNode ANode) {
  TDOX_Base::ReadFromNode(ANode);
  if (!ANode) return;
  // A missing "available" element reads as false.
  FAvailable = ChildNode_Read_AsBoolean(ANode, kAvailable, false);
  ChildNode_FindAndRead(ANode, FKnownDrives.get());
}
