/*
 * Maps a discovered-server record to and from its XML element. Every constructor first runs the
 * default one, which creates the internal state and resets all fields, and only then sets the
 * address or overlays Duplicate. WriteToNode and ReadFromNode let TDOX_Base handle the node first
 * and then handle four attributes. The address is not among them, so writing leaves it out and
 * reading leaves it as it was.
 */
#include "server/Data_DiscoveredQOR.h"

#include "foundation/Zyn_Network_Calculator.h"
#include "platform/Strings.h"

namespace {

constexpr std::string_view kNodeName = "discovered_qor";
constexpr std::string_view kSwSerialNo = "software_serial_number";
constexpr std::string_view kHwSerialNo = "hardware_serial_number";
constexpr std::string_view kModel = "model";
constexpr std::string_view kSwVersion = "software_version";

}  // namespace

TDOX_DiscoveredQOR::TDOX_DiscoveredQOR() : TDOX_Base(std::string(kNodeName)) {
  CreateInternal();
  Initialize();
}

// Set only after the delegated constructor has run Initialize, which clears FIPAddress.
TDOX_DiscoveredQOR::TDOX_DiscoveredQOR(std::string AIPAddress) : TDOX_DiscoveredQOR() {
  FIPAddress = std::move(AIPAddress);
}

TDOX_DiscoveredQOR::TDOX_DiscoveredQOR(const TDOX_Base* Obj) : TDOX_DiscoveredQOR() {
  Duplicate(Obj);
}

TDOX_DiscoveredQOR::TDOX_DiscoveredQOR(const TDOX_DiscoveredQOR& Obj) : TDOX_DiscoveredQOR() {
  Duplicate(&Obj);
}

void TDOX_DiscoveredQOR::Initialize() {
  TDOX_Base::Initialize();
  FIPAddress.clear();
  FSwSerialNo.clear();
  FHwSerialNo.clear();
  FModel = TQORModel::qmUnknown;
  FSwVersion.clear();
}

void TDOX_DiscoveredQOR::Duplicate(const TDOX_Base* Obj) {
  if (Obj == this) return;
  TDOX_Base::Duplicate(Obj);
  // When Obj is some other record type, only the base part is copied, and the fields here keep
  // their present values.
  if (const auto* Other = dynamic_cast<const TDOX_DiscoveredQOR*>(Obj)) {
    FIPAddress = Other->FIPAddress;
    FSwSerialNo = Other->FSwSerialNo;
    FHwSerialNo = Other->FHwSerialNo;
    FModel = Other->FModel;
    FSwVersion = Other->FSwVersion;
  }
}

void TDOX_DiscoveredQOR::SetIPAddress(std::string_view Value) {
  std::string Address = Trim(Value);
  // A failed check reports no error: IPAddress still holds the old text, which is empty for a
  // fresh record.
  if (TvoktNetwork_Calculator::IsAddressValid(Address)) FIPAddress = std::move(Address);
}

void TDOX_DiscoveredQOR::WriteToNode(TXmlNode ANode) {
  TDOX_Base::WriteToNode(ANode);
  if (!ANode) return;
  Attribute_Write_AsString(ANode, kSwSerialNo, FSwSerialNo);
  Attribute_Write_AsString(ANode, kHwSerialNo, FHwSerialNo);
  Attribute_Write_AsString(ANode, kModel, TQORModelHelper::ToString(FModel));
  Attribute_Write_AsString(ANode, kSwVersion, FSwVersion);
}

void TDOX_DiscoveredQOR::ReadFromNode(TXmlNode ANode) {
  TDOX_Base::ReadFromNode(ANode);
  if (!ANode) return;
  // Each read passes the current value as its default, so a missing attribute leaves that field
  // unchanged. For the model, the current value goes through ToString and then back through
  // FromString.
  FSwSerialNo = Attribute_Read_AsString(ANode, kSwSerialNo, FSwSerialNo);
  FHwSerialNo = Attribute_Read_AsString(ANode, kHwSerialNo, FHwSerialNo);
  FModel =
      TQORModelHelper::FromString(Attribute_Read_AsString(ANode, kModel, TQORModelHelper::ToString(FModel)));
  FSwVersion = Attribute_Read_AsString(ANode, kSwVersion, FSwVersion);
}
