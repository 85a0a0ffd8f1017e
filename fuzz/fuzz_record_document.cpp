// Record documents come from files and from the network: load arbitrary bytes into a small record,
// save it, and check that a saved document loads back and saves to the very same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/Zyn_XML_DataObject_Base.h"

namespace {

class TFuzzRecord final : public TDOX_Base {
 public:
  TFuzzRecord() : TDOX_Base("record") {
    CreateInternal();
    Initialize();
  }
  void Initialize() override {
    TDOX_Base::Initialize();
    FId.clear();
    FName.clear();
    FEnabled = false;
    FCount = 0;
    FSize = 0;
    FRatio = 0;
    FStamp = 0;
  }
  void WriteToNode(TXmlNode ANode) override {
    Attribute_Write_AsString(ANode, "id", FId);
    Attribute_Write_AsInteger(ANode, "count", FCount);
    ChildNode_Write_AsString(ANode, "name", FName);
    ChildNode_Write_AsBoolean(ANode, "enabled", FEnabled);
    ChildNode_Write_AsInt64(ANode, "size", FSize);
    ChildNode_Write_AsDouble(ANode, "ratio", FRatio);
    ChildNode_Write_AsDateTime(ANode, "stamp", FStamp);
  }
  void ReadFromNode(TXmlNode ANode) override {
    TDOX_Base::ReadFromNode(ANode);
    FId = Attribute_Read_AsString(ANode, "id", "");
    FCount = Attribute_Read_AsInteger(ANode, "count", 0);
    FName = ChildNode_Read_AsString(ANode, "name", "");
    FEnabled = ChildNode_Read_AsBoolean(ANode, "enabled", false);
    FSize = ChildNode_Read_AsInt64(ANode, "size", 0);
    FRatio = ChildNode_Read_AsDouble(ANode, "ratio", 0);
    FStamp = ChildNode_Read_AsDateTime(ANode, "stamp", 0);
  }

 private:
  std::string FId, FName;
  bool FEnabled = false;
  int32_t FCount = 0;
  int64_t FSize = 0;
  double FRatio = 0;
  TDateTime FStamp = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view Input(reinterpret_cast<const char*>(Data), Size);
  TFuzzRecord Record;
  Record.LoadFrom_String(Input);
  const std::string Saved = Record.SaveTo_String("Fuzz");
  if (Saved.empty()) return 0;  // a value the document form refuses

  TFuzzRecord Again;
  if (!Again.LoadFrom_String(Saved)) std::abort();
  if (Again.SaveTo_String("Fuzz") != Saved) std::abort();
  return 0;
}
