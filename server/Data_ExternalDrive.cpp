/*
 * Maps one external drive to and from an XML element with six child texts. Every constructor first
 * runs the default one, which creates the internal state and clears every field, and then assigns
 * its texts or overlays Duplicate. The two checks compare the partition label and the mount point
 * with fixed texts, so their answers depend on ReadFromNode or the setters having filled those
 * fields.
 */
#include "server/Data_ExternalDrive.h"

namespace {

constexpr std::string_view kNodeName = "external_drive";
constexpr std::string_view kDevicePath = "device_path";
constexpr std::string_view kDriveModel = "drive_model";
constexpr std::string_view kTotalSizeS = "total_size_as_string";
constexpr std::string_view kPartitionDevicePath = "partition_device_path";
constexpr std::string_view kPartitionVolumeLabel = "partition_volume_label";
constexpr std::string_view kPartitionMountPoint = "partition_mount_point";

constexpr std::string_view kMusicVolumeLabel = "BW_MUSIC";
constexpr std::string_view kMusicMountPoint = "/mnt/BW_MUSIC";

}  // namespace

TDOC_ExternalDrive::TDOC_ExternalDrive() : TDOX_Base(std::string(kNodeName)) {
  CreateInternal();
  Initialize();
}

TDOC_ExternalDrive::TDOC_ExternalDrive(const TDOX_Base* Obj) : TDOC_ExternalDrive() {
  Duplicate(Obj);
}

TDOC_ExternalDrive::TDOC_ExternalDrive(const TDOC_ExternalDrive& Obj) : TDOC_ExternalDrive() {
  Duplicate(&Obj);
}

TDOC_ExternalDrive::TDOC_ExternalDrive(std::string ADevicePath, std::string ADriveModel,
                                       std::string ATotalSizeS)
    : TDOC_ExternalDrive() {
  // Assigned after the delegated constructor has run Initialize, which would otherwise clear these
  // three fields.
  FDevicePath = std::move(ADevicePath);
  FDriveModel = std::move(ADriveModel);
  FTotalSizeS = std::move(ATotalSizeS);
}

void TDOC_ExternalDrive::Initialize() {
  TDOX_Base::Initialize();
  FDevicePath.clear();
  FDriveModel.clear();
  FTotalSizeS.clear();
  FPartitionDevicePath.clear();
  FPartitionVolumeLabel.clear();
  FPartitionMountPoint.clear();
}

void TDOC_ExternalDrive::Duplicate(const TDOX_Base* Obj) {
  if (Obj == this) return;
  TDOX_Base::Duplicate(Obj);
  // When Obj is some other record type, only the base part is copied, and the six drive fields
  // keep their present values.
  if (const auto* Other = dynamic_cast<const TDOC_ExternalDrive*>(Obj)) {
    FDevicePath = Other->FDevicePath;
    FDriveModel = Other->FDriveModel;
    FTotalSizeS = Other->FTotalSizeS;
    FPartitionDevicePath = Other->FPartitionDevicePath;
    FPartitionVolumeLabel = Other->FPartitionVolumeLabel;
    FPartitionMountPoint = Other->FPartitionMountPoint;
  }
}

bool TDOC_ExternalDrive::IsFormatted() const {
  // The comparison is exact and case-sensitive: "bw_music", or a label stored with spaces around
  // it, counts as not formatted.
  return FPartitionVolumeLabel == kMusicVolumeLabel;
}

bool TDOC_ExternalDrive::IsMountedAsMusic() const {
  // Also exact: "/mnt/BW_MUSIC/" with a trailing slash does not match.
  return FPartitionMountPoint == kMusicMountPoint;
}

void TDOC_ExternalDrive::WriteToNode(TXmlNode ANode) {
  TDOX_Base::WriteToNode(ANode);
  if (!ANode) return;
  ChildNode_Write_AsString(ANode, kDevicePath, FDevicePath);
  ChildNode_Write_AsString(ANode, kDriveModel, FDriveModel);
  ChildNode_Write_AsString(ANode, kTotalSizeS, FTotalSizeS);
  ChildNode_Write_AsString(ANode, kPartitionDevicePath, FPartitionDevicePath);
  ChildNode_Write_AsString(ANode, kPartitionVolumeLabel, FPartitionVolumeLabel);
  ChildNode_Write_AsString(ANode, kPartitionMountPoint, FPartitionMountPoint);
}

void TDOC_ExternalDrive::ReadFromNode(TXmlNode ANode) {
  TDOX_Base::ReadFromNode(ANode);
  if (!ANode) return;
  // A missing child reads as an empty text rather than keeping the present value, unlike the
  // discovered-server record. So a read replaces all six fields and clears any that the
  // constructor or the setters had set.
  FDevicePath = ChildNode_Read_AsString(ANode, kDevicePath, "");
  FDriveModel = ChildNode_Read_AsString(ANode, kDriveModel, "");
  FTotalSizeS = ChildNode_Read_AsString(ANode, kTotalSizeS, "");
  FPartitionDevicePath = ChildNode_Read_AsString(ANode, kPartitionDevicePath, "");
  FPartitionVolumeLabel = ChildNode_Read_AsString(ANode, kPartitionVolumeLabel, "");
  FPartitionMountPoint = ChildNode_Read_AsString(ANode, kPartitionMountPoint, "");
}
