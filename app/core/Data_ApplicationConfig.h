#pragma once
// TDOC_ApplicationConfig: what one installed build says about itself (caption, product and maker
// names, support contacts, the address of the published update record). Shipped read-only as
// "config_brimwell.xml" in the bundle's Contents/Resources folder; the system never writes it back.
// On disk: root "QORv2_AppConfig" (any root is read), element "app_config" with the children
// application_name, product_name_long, product_name_short, manufacturer_name, app_config_support
// (web_site_url, email_address, telephone_number, telephone_hours) and update_url, in that order.
// Main thread only; the loads and the document-name-less saves take the record's re-entrant lock.

#include <memory>
#include <string>
#include <string_view>

#include "app/core/Data_LockedDocument.h"
#include "foundation/Zyn_XML_DataObject_Base.h"

// The file name of the identity record inside the bundle's Contents/Resources folder.
inline constexpr std::string_view kApplicationConfigFileName = "config_brimwell.xml";

// The identity record file of the bundle that holds ProgramPath: walk up from ProgramPath until a
// path whose extension is exactly ".app" (case counts) or "/" is reached; "" when no such folder.
// The file itself may not exist.
std::string ApplicationConfig_FileForProgram(std::string_view ProgramPath);

// The support contact data, element "app_config_support".
class TDOC_ApplicationConfig_Support final : public TDOX_Base {
 public:
  TDOC_ApplicationConfig_Support();

  void Initialize() override;
  void Duplicate(const TDOX_Base* Obj) override;
  void WriteToNode(TXmlNode ANode) override;
  void ReadFromNode(TXmlNode ANode) override;

  const std::string& WebSiteUrl() const { return FWebSiteUrl; }
  void SetWebSiteUrl(std::string Value) { FWebSiteUrl = std::move(Value); }
  const std::string& EmailAddress() const { return FEmailAddress; }
  void SetEmailAddress(std::string Value) { FEmailAddress = std::move(Value); }
  const std::string& TelephoneNumber() const { return FTelephoneNumber; }
  void SetTelephoneNumber(std::string Value) { FTelephoneNumber = std::move(Value); }
  const std::string& TelephoneHours() const { return FTelephoneHours; }
  void SetTelephoneHours(std::string Value) { FTelephoneHours = std::move(Value); }

 private:
  std::string FWebSiteUrl;
  std::string FEmailAddress;
  std::string FTelephoneNumber;
  std::string FTelephoneHours;
};

// The application identity record, element "app_config", document "QORv2_AppConfig".
class TDOC_ApplicationConfig final : public TDOX_LockedDocument {
 public:
  TDOC_ApplicationConfig();
  ~TDOC_ApplicationConfig() override;

  void CreateInternal() override;
  void Initialize() override;
  void Duplicate(const TDOX_Base* Obj) override;
  void WriteToNode(TXmlNode ANode) override;
  void ReadFromNode(TXmlNode ANode) override;

  const std::string& ApplicationName() const { return FApplicationName; }
  void SetApplicationName(std::string Value) { FApplicationName = std::move(Value); }
  const std::string& ProductNameLong() const { return FProductNameLong; }
  void SetProductNameLong(std::string Value) { FProductNameLong = std::move(Value); }
  const std::string& ProductNameShort() const { return FProductNameShort; }
  void SetProductNameShort(std::string Value) { FProductNameShort = std::move(Value); }
  const std::string& ManufacturerName() const { return FManufacturerName; }
  void SetManufacturerName(std::string Value) { FManufacturerName = std::move(Value); }
  // Owned by the record.
  TDOC_ApplicationConfig_Support* Support() const { return FSupport.get(); }
  const std::string& UpdateUrl() const { return FUpdateUrl; }
  void SetUpdateUrl(std::string Value) { FUpdateUrl = std::move(Value); }

 private:
  std::string FApplicationName;
  std::string FProductNameLong;
  std::string FProductNameShort;
  std::string FManufacturerName;
  std::unique_ptr<TDOC_ApplicationConfig_Support> FSupport;
  std::string FUpdateUrl;
};
