#pragma once
// TDOX_Configuration: the user's settings, kept as "QORiTunesHelper.xml" in the home folder.
// On disk: root "QOR_iTunes_Helper_Configuration" (any root is read), element "configuration" with
// start_automatic, start_minimized, itunes_xml_autodiscover ("true"/"false"), itunes_xml_location,
// itunes_xml_checkinterval_inseconds (decimal) and accepted_file_extensions (one "extension" child per
// entry), in that order. Reading a document without any extension gives the six defaults; a record
// that was never read holds none. Main thread only; loads and saves take the re-entrant lock.

#include <cstdint>
#include <string>
#include <string_view>

#include "app/core/Data_LockedDocument.h"
#include "foundation/Zyn_XML_DataObject_Base.h"
#include "platform/Strings.h"

// The settings file's name in the user's home folder.
inline constexpr std::string_view kConfigurationFileName = "QORiTunesHelper.xml";

// The settings file: the home folder joined with kConfigurationFileName; "" when there is no home
// folder (HOME empty, or no such folder). The file itself may not exist.
std::string Configuration_SettingsFile();

class TDOX_Configuration final : public TDOX_LockedDocument {
 public:
  TDOX_Configuration();
  ~TDOX_Configuration() override;

  void CreateInternal() override;
  void Initialize() override;
  void Duplicate(const TDOX_Base* Obj) override;
  void WriteToNode(TXmlNode ANode) override;
  void ReadFromNode(TXmlNode ANode) override;

  bool StartAutomatic() const { return FStartAutomatic; }
  void SetStartAutomatic(bool Value) { FStartAutomatic = Value; }
  bool StartMinimized() const { return FStartMinimized; }
  void SetStartMinimized(bool Value) { FStartMinimized = Value; }
  bool iTunesXML_Autodiscover() const { return FiTunesXML_Autodiscover; }
  void SetiTunesXML_Autodiscover(bool Value) { FiTunesXML_Autodiscover = Value; }
  const std::string& iTunesXML_Location() const { return FiTunesXML_Location; }
  void SetiTunesXML_Location(std::string Value) { FiTunesXML_Location = std::move(Value); }
  int32_t iTunesXML_CheckInterval_InSeconds() const { return FiTunesXML_CheckInterval_InSeconds; }
  void SetiTunesXML_CheckInterval_InSeconds(int32_t Value) { FiTunesXML_CheckInterval_InSeconds = Value; }
  // Accepted media file extensions with their leading dot (".mp3"), in the order read.
  const TStringList& FileExtensions() const { return FFileExtensions; }
  TStringList& FileExtensions() { return FFileExtensions; }

 private:
  bool FStartAutomatic = false;
  bool FStartMinimized = false;
  bool FiTunesXML_Autodiscover = true;
  std::string FiTunesXML_Location;
  int32_t FiTunesXML_CheckInterval_InSeconds = 600;
  TStringList FFileExtensions;
};
