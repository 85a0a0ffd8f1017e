/*
 * Converts update kinds to and from text and gives the published update record its XML mapping and
 * its update test. Every field starts empty or ukUnknown, and each read passes the current value
 * as its fallback, so a fresh record that lacks an element keeps that empty value. Setup_OK and
 * UpdateAvailable look only at the macOS fields. An update counts when a version is published, the
 * macOS setup entry has a file name, an address and a known kind, and the version compare puts the
 * running version below the published one.
 */
#include "app/core/Data_ApplicationUpdate.h"

#include "foundation/Zyn_Application_Version.h"
#include "platform/Strings.h"

namespace {

constexpr std::string_view kNodeName = "application_update";
constexpr std::string_view kDocumentName = "QORv2_Application_Update";
constexpr std::string_view kAppName = "application_name";
constexpr std::string_view kVersion = "version";
constexpr std::string_view kUpdater_Win_Url = "updater_win_url";
constexpr std::string_view kUpdater_Mac_Url = "updater_mac_url";
constexpr std::string_view kSetup_Win_Filename = "setup_win_filename";
constexpr std::string_view kSetup_Win_Url = "setup_win_url";
constexpr std::string_view kSetup_Win_Kind = "setup_win_kind";
constexpr std::string_view kSetup_Mac_Filename = "setup_mac_filename";
constexpr std::string_view kSetup_Mac_Url = "setup_mac_url";
constexpr std::string_view kSetup_Mac_Kind = "setup_mac_kind";

}  // namespace

std::string TApplicationUpdateKind_Helper::ToString(TApplicationUpdateKind Kind) {
  switch (Kind) {
    case TApplicationUpdateKind::ukEXE:
      // FromString recognizes exactly these spellings, so a written kind reads back unchanged.
      return "EXE";
    case TApplicationUpdateKind::ukZIP:
      return "ZIP";
    case TApplicationUpdateKind::ukUnknown:
      break;
  }
  // ukUnknown is written as an empty string, and FromString turns that back into ukUnknown.
  return {};
}

TApplicationUpdateKind TApplicationUpdateKind_Helper::FromString(std::string_view Kind) {
  // Case and surrounding blanks are ignored: " zip " and "Zip" both give ukZIP, while "ZIPX" or ""
  // give ukUnknown.
  const std::string Text = Trim(UpperCase(Kind));
  if (Text == "EXE") return TApplicationUpdateKind::ukEXE;
  if (Text == "ZIP") return TApplicationUpdateKind::ukZIP;
  return TApplicationUpdateKind::ukUnknown;
}

TDOC_ApplicationUpdate::TDOC_ApplicationUpdate()
    : TDOX_LockedDocument(std::string(kNodeName), kDocumentName) {
  // CreateInternal then Initialize, so a new record starts with every field empty and both kinds
  // ukUnknown.
  CreateInternal();
  Initialize();
}

TDOC_ApplicationUpdate::~TDOC_ApplicationUpdate() = default;

void TDOC_ApplicationUpdate::Initialize() {
  TDOX_Base::Initialize();
  FAppName.clear();
  FVersion.clear();
  FUpdater_Win_Url.clear();
  FUpdater_Mac_Url.clear();
  FSetup_Win_Filename.clear();
  FSetup_Win_Url.clear();
  FSetup_Win_Kind = TApplicationUpdateKind::ukUnknown;
  FSetup_Mac_Filename.clear();
  FSetup_Mac_Url.clear();
  FSetup_Mac_Kind = TApplicationUpdateKind::ukUnknown;
}

void TDOC_ApplicationUpdate::Duplicate(const TDOX_Base* Obj) {
  if (Obj == this) return;
  TDOX_Base::Duplicate(Obj);
  // Fields are copied only from another TDOC_ApplicationUpdate; for any other object only the base
  // part is copied.
  if (const auto* Other = dynamic_cast<const TDOC_ApplicationUpdate*>(Obj)) {
    FAppName = Other->FAppName;
    FVersion = Other->FVersion;
    FUpdater_Win_Url = Other->FUpdater_Win_Url;
    FUpdater_Mac_Url = Other->FUpdater_Mac_Url;
    FSetup_Win_Filename = Other->FSetup_Win_Filename;
    FSetup_Win_Url = Other->FSetup_Win_Url;
    FSetup_Win_Kind = Other->FSetup_Win_Kind;
    FSetup_Mac_Filename = Other->FSetup_Mac_Filename;
    FSetup_Mac_Url = Other->FSetup_Mac_Url;
    FSetup_Mac_Kind = Other->FSetup_Mac_Kind;
  }
}

void TDOC_ApplicationUpdate::WriteToNode(TXmlNode ANode) {
  TDOX_Base::WriteToNode(ANode);
  if (!ANode) return;
  ChildNode_Write_AsString(ANode, kAppName, FAppName);
  ChildNode_Write_AsString(ANode, kVersion, FVersion);
  ChildNode_Write_AsString(ANode, kUpdater_Win_Url, FUpdater_Win_Url);
  ChildNode_Write_AsString(ANode, kUpdater_Mac_Url, FUpdater_Mac_Url);
  ChildNode_Write_AsString(ANode, kSetup_Win_Filename, FSetup_Win_Filename);
  ChildNode_Write_AsString(ANode, kSetup_Win_Url, FSetup_Win_Url);
  // Kinds are stored as text through ToString, so ukUnknown produces an empty element.
  ChildNode_Write_AsString(ANode, kSetup_Win_Kind, TApplicationUpdateKind_Helper::ToString(FSetup_Win_Kind));
  ChildNode_Write_AsString(ANode, kSetup_Mac_Filename, FSetup_Mac_Filename);
  ChildNode_Write_AsString(ANode, kSetup_Mac_Url, FSetup_Mac_Url);
  ChildNode_Write_AsString(ANode, kSetup_Mac_Kind, TApplicationUpdateKind_Helper::ToString(FSetup_Mac_Kind));
}

void TDOC_ApplicationUpdate::ReadFromNode(TXmlNode ANode) {
  TDOX_Base::ReadFromNode(ANode);
  if (!ANode) return;
  using Kinds = TApplicationUpdateKind_Helper;
  FAppName = ChildNode_Read_AsString(ANode, kAppName, FAppName);
  FVersion = ChildNode_Read_AsString(ANode, kVersion, FVersion);
  FUpdater_Win_Url = ChildNode_Read_AsString(ANode, kUpdater_Win_Url, FUpdater_Win_Url);
  FUpdater_Mac_Url = ChildNode_Read_AsString(ANode, kUpdater_Mac_Url, FUpdater_Mac_Url);
  FSetup_Win_Filename = ChildNode_Read_AsString(ANode, kSetup_Win_Filename, FSetup_Win_Filename);
  FSetup_Win_Url = ChildNode_Read_AsString(ANode, kSetup_Win_Url, FSetup_Win_Url);
  // The current kind is turned into text as the fallback and the result is parsed, so an absent
  // element keeps the kind and an unrecognized value becomes ukUnknown.
  FSetup_Win_Kind =
      Kinds::FromString(ChildNode_Read_AsString(ANode, kSetup_Win_Kind, Kinds::ToString(FSetup_Win_Kind)));
  FSetup_Mac_Filename = ChildNode_Read_AsString(ANode, kSetup_Mac_Filename, FSetup_Mac_Filename);
  FSetup_Mac_Url = ChildNode_Read_AsString(ANode, kSetup_Mac_Url, FSetup_Mac_Url);
  FSetup_Mac_Kind =
      Kinds::FromString(ChildNode_Read_AsString(ANode, kSetup_Mac_Kind, Kinds::ToString(FSetup_Mac_Kind)));
}

// Only the macOS entry is checked; a record that fills in only the Windows fields never passes.
bool TDOC_ApplicationUpdate::Setup_OK() const {
  return !FSetup_Mac_Filename.empty() && !FSetup_Mac_Url.empty() &&
         FSetup_Mac_Kind != TApplicationUpdateKind::ukUnknown;
}

bool TDOC_ApplicationUpdate::UpdateAvailable(std::string_view CurrentVersion) const {
  // A result below zero means CurrentVersion is the lower one; an equal or higher running version
  // gives false, as does an empty published version.
  return !FVersion.empty() && Setup_OK() &&
         TvoktUtil_ApplicationVersion::Compare(CurrentVersion, FVersion) < 0;
}
