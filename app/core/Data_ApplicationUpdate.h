#pragma once
// TDOC_ApplicationUpdate: the published update record, fetched over HTTP by the update tool.
// On the wire: any root ("QORv2_Application_Update" when we write it), element "application_update"
// with application_name, version, updater_win_url, updater_mac_url, setup_win_filename,
// setup_win_url, setup_win_kind, setup_mac_filename, setup_mac_url, setup_mac_kind, in that order; a
// kind is "EXE", "ZIP" or empty. Every decision here uses the macOS entry; the Windows fields are
// only carried. One thread at a time; the loads and document-name-less saves take the re-entrant lock.

#include <string>
#include <string_view>

#include "app/core/Data_LockedDocument.h"
#include "foundation/Zyn_XML_DataObject_Base.h"

// What an update's payload is: nothing usable, an updater program, or a setup archive.
enum class TApplicationUpdateKind { ukUnknown, ukEXE, ukZIP };

class TApplicationUpdateKind_Helper {
 public:
  TApplicationUpdateKind_Helper() = delete;
  // "EXE", "ZIP", or "" for ukUnknown.
  static std::string ToString(TApplicationUpdateKind Kind);
  // Upper-cased and trimmed first; "EXE" and "ZIP" convert, anything else is ukUnknown.
  static TApplicationUpdateKind FromString(std::string_view Kind);
};

class TDOC_ApplicationUpdate final : public TDOX_LockedDocument {
 public:
  TDOC_ApplicationUpdate();
  ~TDOC_ApplicationUpdate() override;

  void Initialize() override;
  void Duplicate(const TDOX_Base* Obj) override;
  void WriteToNode(TXmlNode ANode) override;
  void ReadFromNode(TXmlNode ANode) override;

  // This platform's entry: the macOS fields.
  const std::string& Updater_Url() const { return FUpdater_Mac_Url; }
  const std::string& Setup_Filename() const { return FSetup_Mac_Filename; }
  const std::string& Setup_Url() const { return FSetup_Mac_Url; }
  TApplicationUpdateKind Setup_Kind() const { return FSetup_Mac_Kind; }
  // The macOS entry names a setup file, its address and a known kind.
  bool Setup_OK() const;
  // A version is published, Setup_OK holds, and CurrentVersion is lower than the published one.
  bool UpdateAvailable(std::string_view CurrentVersion) const;

  const std::string& AppName() const { return FAppName; }
  void SetAppName(std::string Value) { FAppName = std::move(Value); }
  const std::string& Version() const { return FVersion; }
  void SetVersion(std::string Value) { FVersion = std::move(Value); }
  const std::string& Updater_Win_Url() const { return FUpdater_Win_Url; }
  void SetUpdater_Win_Url(std::string Value) { FUpdater_Win_Url = std::move(Value); }
  const std::string& Updater_Mac_Url() const { return FUpdater_Mac_Url; }
  void SetUpdater_Mac_Url(std::string Value) { FUpdater_Mac_Url = std::move(Value); }
  const std::string& Setup_Win_Filename() const { return FSetup_Win_Filename; }
  void SetSetup_Win_Filename(std::string Value) { FSetup_Win_Filename = std::move(Value); }
  const std::string& Setup_Win_Url() const { return FSetup_Win_Url; }
  void SetSetup_Win_Url(std::string Value) { FSetup_Win_Url = std::move(Value); }
  TApplicationUpdateKind Setup_Win_Kind() const { return FSetup_Win_Kind; }
  void SetSetup_Win_Kind(TApplicationUpdateKind Value) { FSetup_Win_Kind = Value; }
  const std::string& Setup_Mac_Url() const { return FSetup_Mac_Url; }
  void SetSetup_Mac_Url(std::string Value) { FSetup_Mac_Url = std::move(Value); }
  TApplicationUpdateKind Setup_Mac_Kind() const { return FSetup_Mac_Kind; }
  void SetSetup_Mac_Kind(TApplicationUpdateKind Value) { FSetup_Mac_Kind = Value; }

 private:
  std::string FAppName;
  std::string FVersion;
  std::string FUpdater_Win_Url;
  std::string FUpdater_Mac_Url;
  std::string FSetup_Win_Filename;
  std::string FSetup_Win_Url;
  TApplicationUpdateKind FSetup_Win_Kind = TApplicationUpdateKind::ukUnknown;
  std::string FSetup_Mac_Filename;
  std::string FSetup_Mac_Url;
  TApplicationUpdateKind FSetup_Mac_Kind = TApplicationUpdateKind::ukUnknown;
};
