/*
 * Two records built on TDOX_Base for round-trip tests: TTestRecord holds one field of each kind
 * plus an owned TTestChild, and reads and writes them as an attribute and child nodes. Each
 * constructor calls CreateInternal before Initialize, because Initialize resets the child through
 * FChild. The defaults in Initialize and in ReadFromNode agree, so a node with no fields reads
 * back as a fresh record, while SetAll puts in values that differ from every default.
 */
#pragma once
// Small records with a field of each kind that records keep, for the record tests and the record
// document fuzz target. Header-only; tests only.

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Zyn_XML_DataObject_Base.h"
#include "platform/DateTime.h"

namespace qortest {

// A child record with one attribute.
class TTestChild final : public TDOX_Base {
 public:
  TTestChild() : TDOX_Base("child") {
    CreateInternal();
    Initialize();
  }
  void Initialize() override {
    TDOX_Base::Initialize();
    FValue = "none";
  }
  void Duplicate(const TDOX_Base* Obj) override {
    TDOX_Base::Duplicate(Obj);
    // Copies only when Obj is a TTestChild; any other type leaves FValue as it was after the base
    // copy.
    if (const auto* O = dynamic_cast<const TTestChild*>(Obj)) FValue = O->FValue;
  }
  void WriteToNode(TXmlNode ANode) override { Attribute_Write_AsString(ANode, "value", FValue); }
  void ReadFromNode(TXmlNode ANode) override {
    TDOX_Base::ReadFromNode(ANode);
    FValue = Attribute_Read_AsString(ANode, "value", "none");
  }
  std::string FValue;
};

// A record with a field of each kind that records keep.
class TTestRecord final : public TDOX_Base {
 public:
  TTestRecord() : TDOX_Base("record") {
    CreateInternal();
    Initialize();
  }
  TTestRecord(const TTestRecord& Other) : TDOX_Base("record") {
    CreateInternal();
    Initialize();
    // FChild must already exist here, because Duplicate copies into the child object rather than
    // replacing it.
    Duplicate(&Other);
  }
  void CreateInternal() override { FChild = std::make_unique<TTestChild>(); }
  void Initialize() override {
    TDOX_Base::Initialize();
    FId = "id0";
    FName = "default";
    FEnabled = false;
    FCount = 7;
    FSize = -1;
    FRatio = 0.5;
    FStamp = 0;
    FChild->Initialize();
  }
  void Duplicate(const TDOX_Base* Obj) override {
    TDOX_Base::Duplicate(Obj);
    if (const auto* O = dynamic_cast<const TTestRecord*>(Obj)) {
      FId = O->FId;
      FName = O->FName;
      FEnabled = O->FEnabled;
      FCount = O->FCount;
      FSize = O->FSize;
      FRatio = O->FRatio;
      FStamp = O->FStamp;
      // The child's value is copied into this record's own child, so the two records never share a
      // child object.
      FChild->Duplicate(O->FChild.get());
    }
  }
  void WriteToNode(TXmlNode ANode) override {
    Attribute_Write_AsString(ANode, "id", FId);
    ChildNode_Write_AsString(ANode, "name", FName);
    ChildNode_Write_AsBoolean(ANode, "enabled", FEnabled);
    ChildNode_Write_AsInteger(ANode, "count", FCount);
    ChildNode_Write_AsInt64(ANode, "size", FSize);
    ChildNode_Write_AsDouble(ANode, "ratio", FRatio);
    ChildNode_Write_AsDateTime(ANode, "stamp", FStamp);
    ChildNode_AddAndWrite(ANode, FChild.get());
  }
  void ReadFromNode(TXmlNode ANode) override {
    TDOX_Base::ReadFromNode(ANode);
    FId = Attribute_Read_AsString(ANode, "id", "id0");
    FName = ChildNode_Read_AsString(ANode, "name", "default");
    FEnabled = ChildNode_Read_AsBoolean(ANode, "enabled", false);
    FCount = ChildNode_Read_AsInteger(ANode, "count", 7);
    FSize = ChildNode_Read_AsInt64(ANode, "size", -1);
    FRatio = ChildNode_Read_AsDouble(ANode, "ratio", 0.5);
    FStamp = ChildNode_Read_AsDateTime(ANode, "stamp", 0);
    ChildNode_FindAndRead(ANode, FChild.get());
  }
  // Every value differs from its default and tests the encoding: spaces around the id, markup
  // characters in the name, a negative count, a size above the 32-bit range, a fractional ratio, a
  // stamp with milliseconds, and a tab and line break in the child.
  void SetAll() {
    FId = " id 1 ";
    FName = "Name & <more>";
    FEnabled = true;
    FCount = -42;
    FSize = 5'000'000'000;
    FRatio = 1.25;
    FStamp = EncodeDateTime(2021, 3, 4, 17, 5, 6, 789);
    FChild->FValue = "c\tv\n";
  }

  std::string FId, FName;
  bool FEnabled = false;
  int32_t FCount = 0;
  int64_t FSize = 0;
  double FRatio = 0;
  TDateTime FStamp = 0;
  std::unique_ptr<TTestChild> FChild;
};

}  // namespace qortest
