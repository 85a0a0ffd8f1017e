/*
 * Holds the user's settings document and finds where it lives in the home folder.
 * TDOX_Configuration keeps the start flags, the location of a library XML file together with
 * autodiscovery and a check interval, and the list of accepted file extensions. WriteToNode writes
 * the extensions as "extension" children of one "accepted_file_extensions" element, and
 * ReadFromNode collects them back, falling back to a fixed list of six when none are found.
 */
#include "app/core/Data_Configuration.h"

#include <array>

#include "platform/Files.h"

namespace {

constexpr std::string_view kNodeName = "configuration";
constexpr std::string_view kDocumentName = "QOR_iTunes_Helper_Configuration";
constexpr std::string_view kStartAutomatic = "start_automatic";
constexpr std::string_view kStartMinimized = "start_minimized";
constexpr std::string_view kAutodiscover = "itunes_xml_autodiscover";
constexpr std::string_view kLocation = "itunes_xml_location";
constexpr std::string_view kCheckInterval = "itunes_xml_checkinterval_inseconds";
constexpr std::string_view kExtensions = "accepted_file_extensions";
constexpr std::string_view kExtension = "extension";

// This interval is used until a document supplies one.
constexpr int32_t kDefaultCheckInterval = 600;
// ReadFromNode uses this list only when the document yields no extension; Initialize leaves the
// list empty.
constexpr std::array<std::string_view, 6> kDefaultExtensions = {".aac",  ".aif", ".aiff",
                                                                ".flac", ".m4a", ".mp3"};

}  // namespace

std::string Configuration_SettingsFile() {
  const std::string Home = GetHomePath();
  // A missing or nonexistent home folder gives "" rather than a path into a folder that is not
  // there.
  if (Home.empty() || !DirectoryExists(Home)) return {};
  return IncludeTrailingPathDelimiter(Home) + std::string(kConfigurationFileName);
}

TDOX_Configuration::TDOX_Configuration() : TDOX_LockedDocument(std::string(kNodeName), kDocumentName) {
  CreateInternal();
  Initialize();
}

TDOX_Configuration::~TDOX_Configuration() = default;

void TDOX_Configuration::CreateInternal() {
  TDOX_Base::CreateInternal();
  FFileExtensions.clear();
}

void TDOX_Configuration::Initialize() {
  TDOX_Base::Initialize();
  FStartAutomatic = false;
  FStartMinimized = false;
  // Autodiscovery is on and no fixed location is set until the document says otherwise.
  FiTunesXML_Autodiscover = true;
  FiTunesXML_Location.clear();
  FiTunesXML_CheckInterval_InSeconds = kDefaultCheckInterval;
  // Only ReadFromNode adds the default extensions; after Initialize alone the list is empty.
  FFileExtensions.clear();
}

void TDOX_Configuration::Duplicate(const TDOX_Base* Obj) {
  if (Obj == this) return;
  TDOX_Base::Duplicate(Obj);
  if (const auto* Other = dynamic_cast<const TDOX_Configuration*>(Obj)) {
    FStartAutomatic = Other->FStartAutomatic;
    FStartMinimized = Other->FStartMinimized;
    FiTunesXML_Autodiscover = Other->FiTunesXML_Autodiscover;
    FiTunesXML_Location = Other->FiTunesXML_Location;
    FiTunesXML_CheckInterval_InSeconds = Other->FiTunesXML_CheckInterval_InSeconds;
    FFileExtensions = Other->FFileExtensions;
  }
}

void TDOX_Configuration::WriteToNode(TXmlNode ANode) {
  TDOX_Base::WriteToNode(ANode);
  if (!ANode) return;
  ChildNode_Write_AsBoolean(ANode, kStartAutomatic, FStartAutomatic);
  ChildNode_Write_AsBoolean(ANode, kStartMinimized, FStartMinimized);
  ChildNode_Write_AsBoolean(ANode, kAutodiscover, FiTunesXML_Autodiscover);
  ChildNode_Write_AsString(ANode, kLocation, FiTunesXML_Location);
  ChildNode_Write_AsInteger(ANode, kCheckInterval, FiTunesXML_CheckInterval_InSeconds);
  // The list element is written with empty text, and the node it returns becomes the parent of one
  // child per extension.
  TXmlNode List = ChildNode_Write_AsString(ANode, kExtensions, "");
  for (const std::string& Extension : FFileExtensions) ChildNode_Write_AsString(List, kExtension, Extension);
}

void TDOX_Configuration::ReadFromNode(TXmlNode ANode) {
  TDOX_Base::ReadFromNode(ANode);
  if (!ANode) return;
  FStartAutomatic = ChildNode_Read_AsBoolean(ANode, kStartAutomatic, FStartAutomatic);
  FStartMinimized = ChildNode_Read_AsBoolean(ANode, kStartMinimized, FStartMinimized);
  FiTunesXML_Autodiscover = ChildNode_Read_AsBoolean(ANode, kAutodiscover, FiTunesXML_Autodiscover);
  FiTunesXML_Location = ChildNode_Read_AsString(ANode, kLocation, FiTunesXML_Location);
  FiTunesXML_CheckInterval_InSeconds =
      ChildNode_Read_AsInteger(ANode, kCheckInterval, FiTunesXML_CheckInterval_InSeconds);
  TXmlNode List;
  // This form of the call also hands back the list node, which the loop below walks.
  ChildNode_Read_AsString(ANode, kExtensions, "", List);
  for (TXmlNode Child = List.first_child(); Child; Child = Child.next_sibling()) {
    // Only element children named "extension" count; other names and non-element nodes are
    // skipped, and each value is trimmed of blanks.
    if (Child.type() == pugi::node_element && kExtension == Child.name())
      FFileExtensions.push_back(Trim(Node_Text(Child)));
  }
  // An empty result, for example from a file with no accepted_file_extensions element, gets the
  // six defaults from ".aac" to ".mp3".
  if (FFileExtensions.empty())
    for (std::string_view Extension : kDefaultExtensions) FFileExtensions.emplace_back(Extension);
}
