#pragma once
// TDOX_DiscoveredQOR: what a QOR server tells about itself in its discovery reply, as the element
//   <discovered_qor software_serial_number=".." hardware_serial_number=".." model=".."
//   software_version=".."/>
// (attributes in that order, on the wire). The server's address travels beside the record, never
// inside it: whoever loads a record sets it afterwards through SetIPAddress.

#include <string>
#include <string_view>

#include "foundation/Zyn_XML_DataObject_Base.h"
#include "server/Data_QORModel.h"

class TDOX_DiscoveredQOR final : public TDOX_Base {
 public:
  TDOX_DiscoveredQOR();
  // Stores the address as given, without the check of SetIPAddress.
  explicit TDOX_DiscoveredQOR(std::string AIPAddress);
  // A copy of Obj (the address included) when it is a discovered-server record, else the defaults.
  explicit TDOX_DiscoveredQOR(const TDOX_Base* Obj);
  TDOX_DiscoveredQOR(const TDOX_DiscoveredQOR& Obj);

  void Initialize() override;
  void Duplicate(const TDOX_Base* Obj) override;
  void WriteToNode(TXmlNode ANode) override;
  void ReadFromNode(TXmlNode ANode) override;

  const std::string& IPAddress() const { return FIPAddress; }
  // Stores the trimmed address when it is a valid dotted quad; otherwise keeps the previous one.
  void SetIPAddress(std::string_view Value);
  const std::string& SwSerialNo() const { return FSwSerialNo; }
  void SetSwSerialNo(std::string Value) { FSwSerialNo = std::move(Value); }
  const std::string& HwSerialNo() const { return FHwSerialNo; }
  void SetHwSerialNo(std::string Value) { FHwSerialNo = std::move(Value); }
  TQORModel Model() const { return FModel; }
  void SetModel(TQORModel Value) { FModel = Value; }
  const std::string& SwVersion() const { return FSwVersion; }
  void SetSwVersion(std::string Value) { FSwVersion = std::move(Value); }

 private:
  std::string FIPAddress;
  std::string FSwSerialNo;
  std::string FHwSerialNo;
  TQORModel FModel = TQORModel::qmUnknown;
  std::string FSwVersion;
};
