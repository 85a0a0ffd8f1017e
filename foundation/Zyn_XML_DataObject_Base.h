#pragma once
// TDOX_Base: the base of every record that is kept in a file, sent to a server or received from
// one. A record names its element, writes its fields under it (WriteToNode) and reads them back
// (ReadFromNode); this class does construction, defaults, copying and the shared document form:
//   EF BB BF <?xml version="1.0" encoding="utf-8" standalone="yes"?><Root><record .../></Root>
// all on one line. That form is on disk and on the wire: never change its bytes.
//
// Construction: C++ cannot dispatch virtual calls from a base constructor, so every concrete record
// is a leaf (final) whose own constructors end with `CreateInternal(); Initialize();` (copy
// constructors then call Duplicate). The base constructor only stores the element name.
//
// A record is used by one thread at a time; the class-level accessors keep no state.

#include <cstdint>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "platform/DateTime.h"
#include "platform/Object.h"
#include "platform/Streams.h"

using TXmlNode = pugi::xml_node;

enum class TXmlLineBreak : uint8_t { lbLF, lbCR, lbCRLF, lbDoNotProcess };
enum class TXmlIndentType : uint8_t { itNone, itFlat, itIndent };

// Why a load read no record (the loads themselves answer only true or false).
enum class TDOX_LoadStatus : uint8_t {
  Ok,
  NoInput,          // no stream, or no file that could be read at the path
  NotWellFormed,    // not well-formed XML up to the end of its first element (or no element at all)
  EntityDeclared,   // the document declares entities, which are never expanded
  NoRecordElement,  // the root has no direct child named after the record's element
  ReadFailed        // the record's ReadFromNode raised; the fields read before that stay
};
struct TDOX_LoadResult {
  TDOX_LoadStatus Status = TDOX_LoadStatus::Ok;
  int64_t Offset = 0;       // NotWellFormed, EntityDeclared: the byte where the parser stopped
  std::string Description;  // the parser's own words, or what was missing; empty when Ok
  explicit operator bool() const { return Status == TDOX_LoadStatus::Ok; }
};

class TDOX_Base : public TObject {
 public:
  // Always raises Exception("Do NOT use the Parameterless constructor!").
  TDOX_Base();
  explicit TDOX_Base(std::string ANodeName);
  ~TDOX_Base() override = default;

  TDOX_Base(const TDOX_Base&) = delete;
  TDOX_Base& operator=(const TDOX_Base&) = delete;

  virtual void CreateInternal() {}
  // Resets every field to its default; overrides call the base first.
  virtual void Initialize();
  // Makes this a deep copy of Obj (null or another record class: only what the base copies).
  virtual void Duplicate(const TDOX_Base* Obj);
  virtual void WriteToNode(TXmlNode ANode) {}
  // Overrides call the base first, which resets the record to its defaults.
  virtual void ReadFromNode(TXmlNode ANode);

  // The document text (with the leading U+FEFF as EF BB BF); empty when it cannot be built (a refused
  // character or name, a WriteToNode that raises, a code page other than 65001).
  std::string SaveTo_String(std::string_view DocumentName);
  // Appends the document at S's position. False, and nothing written, without a stream or when the
  // document cannot be built.
  bool SaveTo_Stream(TStream* S, std::string_view DocumentName);
  // Replaces the file's content atomically (temporary file in the same folder, flushed, renamed
  // over the target); a crash leaves the old file whole. False when the document cannot be built,
  // the folder or file cannot be written, or another process holds the target under a lock.
  bool SaveTo_File(const std::string& FQFilename, std::string_view DocumentName);

  // True when the record's element (the root's first direct child of that name) was found and read;
  // otherwise the record is untouched. Whatever follows the first top-level element is not read;
  // bytes that are not well-formed UTF-8 are read as U+FFFD.
  virtual bool LoadFrom_String(std::string_view Str);
  // Reads as many bytes as S's size, from S's position: the caller rewinds S first, and a stream
  // that cannot deliver that many from its position raises. Stream errors reach the caller.
  virtual bool LoadFrom_Stream(TStream* S);
  virtual bool LoadFrom_File(const std::string& FQFilename);
  // Why the last load on this record read nothing (Ok after one that read the record). Kept in the
  // record's spare bytes: a record (a library holds one per track) grows none for it.
  TDOX_LoadResult LastLoadResult() const;

  const std::string& NodeName() const { return FNodeName; }
  TXmlLineBreak LineBreak() const { return FLineBreak; }
  void SetLineBreak(TXmlLineBreak Value) { FLineBreak = Value; }
  TXmlIndentType IndentType() const { return FIndentType; }
  void SetIndentType(TXmlIndentType Value) { FIndentType = Value; }
  bool WriteBOM() const { return FWriteBOM; }
  void SetWriteBOM(bool Value) { FWriteBOM = Value; }
  uint16_t WriteCodePage() const { return FWriteCodePage; }
  void SetWriteCodePage(uint16_t Value) { FWriteCodePage = Value; }

  // Child records: add a last child named after AObj's element and let AObj write into it; find the
  // first direct child of that name and let AObj read it (a missing child leaves AObj as it was).
  static void ChildNode_AddAndWrite(TXmlNode ANode, TDOX_Base* AObj);
  static void ChildNode_FindAndRead(TXmlNode ANode, TDOX_Base* AObj);

  // All character data inside the element, that of nested elements included, in document order.
  static std::string Node_Text(TXmlNode ANode);

  // Typed child elements. Readers: first direct child of that exact name; its text (all character
  // data inside it) converted; Default when missing or not convertible (Booleans: any present text
  // other than "true" in some letter case is false). Writers add a new last child every call and
  // return it (a null node without ANode).
  // Integers: blanks, a sign, then decimal within the type's range or hexadecimal after "$", "x" or
  // "0x" (up to 8 digits, 16 for Int64) as a bit pattern; nothing after. Int64 is ours, for sizes.
  // Single/Double: 15 significant digits, no trailing zeros, "." always (never the locale), fixed
  // for 1E-4 <= |v| < 1E15, else "1.5E-5", "1E20"; read: blanks, sign, digits, ".", exponent, blanks.
  static std::string ChildNode_Read_AsString(TXmlNode ANode, std::string_view ANodeName,
                                             std::string_view Default);
  static bool ChildNode_Read_AsBoolean(TXmlNode ANode, std::string_view ANodeName, bool Default);
  static int32_t ChildNode_Read_AsInteger(TXmlNode ANode, std::string_view ANodeName, int32_t Default);
  static int32_t ChildNode_Read_AsLongInt(TXmlNode ANode, std::string_view ANodeName, int32_t Default);
  static int64_t ChildNode_Read_AsInt64(TXmlNode ANode, std::string_view ANodeName, int64_t Default);
  static float ChildNode_Read_AsSingle(TXmlNode ANode, std::string_view ANodeName, float Default);
  static double ChildNode_Read_AsDouble(TXmlNode ANode, std::string_view ANodeName, double Default);
  static TDateTime ChildNode_Read_AsDateTime(TXmlNode ANode, std::string_view ANodeName, TDateTime Default);
  static TDateTime ChildNode_Read_AsDateTimeZ(TXmlNode ANode, std::string_view ANodeName, TDateTime Default);
  // Second forms: NewNode becomes the child that was read, or a null node.
  static std::string ChildNode_Read_AsString(TXmlNode ANode, std::string_view ANodeName,
                                             std::string_view Default, TXmlNode& NewNode);
  static bool ChildNode_Read_AsBoolean(TXmlNode ANode, std::string_view ANodeName, bool Default,
                                       TXmlNode& NewNode);
  static int32_t ChildNode_Read_AsInteger(TXmlNode ANode, std::string_view ANodeName, int32_t Default,
                                          TXmlNode& NewNode);
  static int32_t ChildNode_Read_AsLongInt(TXmlNode ANode, std::string_view ANodeName, int32_t Default,
                                          TXmlNode& NewNode);
  static int64_t ChildNode_Read_AsInt64(TXmlNode ANode, std::string_view ANodeName, int64_t Default,
                                        TXmlNode& NewNode);
  static float ChildNode_Read_AsSingle(TXmlNode ANode, std::string_view ANodeName, float Default,
                                       TXmlNode& NewNode);
  static double ChildNode_Read_AsDouble(TXmlNode ANode, std::string_view ANodeName, double Default,
                                        TXmlNode& NewNode);
  static TDateTime ChildNode_Read_AsDateTime(TXmlNode ANode, std::string_view ANodeName, TDateTime Default,
                                             TXmlNode& NewNode);
  static TDateTime ChildNode_Read_AsDateTimeZ(TXmlNode ANode, std::string_view ANodeName, TDateTime Default,
                                              TXmlNode& NewNode);

  static TXmlNode ChildNode_Write_AsString(TXmlNode ANode, std::string_view ANodeName,
                                           std::string_view Value);
  static TXmlNode ChildNode_Write_AsBoolean(TXmlNode ANode, std::string_view ANodeName, bool Value);
  static TXmlNode ChildNode_Write_AsInteger(TXmlNode ANode, std::string_view ANodeName, int32_t Value);
  static TXmlNode ChildNode_Write_AsLongInt(TXmlNode ANode, std::string_view ANodeName, int32_t Value);
  static TXmlNode ChildNode_Write_AsInt64(TXmlNode ANode, std::string_view ANodeName, int64_t Value);
  static TXmlNode ChildNode_Write_AsSingle(TXmlNode ANode, std::string_view ANodeName, float Value);
  static TXmlNode ChildNode_Write_AsDouble(TXmlNode ANode, std::string_view ANodeName, double Value);
  static TXmlNode ChildNode_Write_AsDateTime(TXmlNode ANode, std::string_view ANodeName, TDateTime Value);
  static TXmlNode ChildNode_Write_AsDateTimeZ(TXmlNode ANode, std::string_view ANodeName, TDateTime Value);

  // Attributes: read the value of that exact name (not trimmed for strings); write adds after the
  // existing attributes or replaces the value in place.
  static std::string Attribute_Read_AsString(TXmlNode ANode, std::string_view AAttributeName,
                                             std::string_view Default);
  static bool Attribute_Read_AsBoolean(TXmlNode ANode, std::string_view AAttributeName, bool Default);
  static int32_t Attribute_Read_AsInteger(TXmlNode ANode, std::string_view AAttributeName, int32_t Default);
  static int32_t Attribute_Read_AsLongInt(TXmlNode ANode, std::string_view AAttributeName, int32_t Default);
  static float Attribute_Read_AsSingle(TXmlNode ANode, std::string_view AAttributeName, float Default);
  static double Attribute_Read_AsDouble(TXmlNode ANode, std::string_view AAttributeName, double Default);
  static TDateTime Attribute_Read_AsDate(TXmlNode ANode, std::string_view AAttributeName, TDateTime Default);
  static TDateTime Attribute_Read_AsTime(TXmlNode ANode, std::string_view AAttributeName, TDateTime Default);
  static TDateTime Attribute_Read_AsDateTime(TXmlNode ANode, std::string_view AAttributeName,
                                             TDateTime Default);
  static TDateTime Attribute_Read_AsDateTimeZ(TXmlNode ANode, std::string_view AAttributeName,
                                              TDateTime Default);

  static void Attribute_Write_AsString(TXmlNode ANode, std::string_view AAttributeName,
                                       std::string_view Value);
  static void Attribute_Write_AsBoolean(TXmlNode ANode, std::string_view AAttributeName, bool Value);
  static void Attribute_Write_AsInteger(TXmlNode ANode, std::string_view AAttributeName, int32_t Value);
  static void Attribute_Write_AsLongInt(TXmlNode ANode, std::string_view AAttributeName, int32_t Value);
  static void Attribute_Write_AsSingle(TXmlNode ANode, std::string_view AAttributeName, float Value);
  static void Attribute_Write_AsDouble(TXmlNode ANode, std::string_view AAttributeName, double Value);
  static void Attribute_Write_AsDate(TXmlNode ANode, std::string_view AAttributeName, TDateTime Value);
  static void Attribute_Write_AsTime(TXmlNode ANode, std::string_view AAttributeName, TDateTime Value);
  static void Attribute_Write_AsDateTime(TXmlNode ANode, std::string_view AAttributeName, TDateTime Value);
  static void Attribute_Write_AsDateTimeZ(TXmlNode ANode, std::string_view AAttributeName, TDateTime Value);

 private:
  void SetLoadResult(TDOX_LoadStatus Status, int32_t Offset = 0, uint16_t Code = 0);

  TXmlLineBreak FLineBreak = TXmlLineBreak::lbLF;
  TXmlIndentType FIndentType = TXmlIndentType::itNone;
  bool FWriteBOM = true;
  TDOX_LoadStatus FLoadStatus = TDOX_LoadStatus::Ok;  // the last load's, with its parser's code
  uint16_t FWriteCodePage = 65001;
  uint16_t FLoadCode = 0;
  int32_t FLoadOffset = 0;
  std::string FNodeName;
};
