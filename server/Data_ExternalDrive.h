#pragma once
// TDOC_ExternalDrive: one external drive that a QOR server sees, as the element "external_drive"
// with the six child texts "device_path", "drive_model", "total_size_as_string",
// "partition_device_path", "partition_volume_label", "partition_mount_point" (in that order;
// written and read trimmed).

#include <string>

#include "foundation/Zyn_XML_DataObject_Base.h"

class TDOC_ExternalDrive final : public TDOX_Base {
 public:
  TDOC_ExternalDrive();
  // A copy of Obj when it is a drive record, else the defaults.
  explicit TDOC_ExternalDrive(const TDOX_Base* Obj);
  TDOC_ExternalDrive(const TDOC_ExternalDrive& Obj);
  // The three texts stored unchanged; the partition texts stay empty.
  TDOC_ExternalDrive(std::string ADevicePath, std::string ADriveModel, std::string ATotalSizeS);

  void Initialize() override;
  void Duplicate(const TDOX_Base* Obj) override;
  void WriteToNode(TXmlNode ANode) override;
  void ReadFromNode(TXmlNode ANode) override;

  // The partition is labelled exactly "BW_MUSIC" (the server's music partition).
  bool IsFormatted() const;
  // The partition is mounted exactly at "/mnt/BW_MUSIC".
  bool IsMountedAsMusic() const;

  const std::string& DevicePath() const { return FDevicePath; }
  void SetDevicePath(std::string Value) { FDevicePath = std::move(Value); }
  const std::string& DriveModel() const { return FDriveModel; }
  void SetDriveModel(std::string Value) { FDriveModel = std::move(Value); }
  const std::string& TotalSizeS() const { return FTotalSizeS; }
  void SetTotalSizeS(std::string Value) { FTotalSizeS = std::move(Value); }
  const std::string& PartitionDevicePath() const { return FPartitionDevicePath; }
  void SetPartitionDevicePath(std::string Value) { FPartitionDevicePath = std::move(Value); }
  const std::string& PartitionVolumeLabel() const { return FPartitionVolumeLabel; }
  void SetPartitionVolumeLabel(std::string Value) { FPartitionVolumeLabel = std::move(Value); }
  const std::string& PartitionMountPoint() const { return FPartitionMountPoint; }
  void SetPartitionMountPoint(std::string Value) { FPartitionMountPoint = std::move(Value); }

 private:
  std::string FDevicePath;
  std::string FDriveModel;
  std::string FTotalSizeS;
  std::string FPartitionDevicePath;
  std::string FPartitionVolumeLabel;
  std::string FPartitionMountPoint;
};
