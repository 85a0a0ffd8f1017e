/*
 * Gives the application identity record its XML mapping and finds the record's file inside the
 * running bundle. ApplicationConfig_FileForProgram walks up from the program path to the enclosing
 * .app folder and appends Contents/Resources and the record's file name. TDOC_ApplicationConfig
 * holds the names and the update address, and owns one TDOC_ApplicationConfig_Support for the
 * contact fields. Its Initialize, Duplicate, WriteToNode and ReadFromNode each handle their own
 * fields and pass the support part on to its matching method. Each read passes a field's current
 * value as the fallback for ChildNode_Read_AsString.
 */
#include "app/core/Data_ApplicationConfig.h"

namespace {

// These element names are the on-disk format; renaming one makes existing files lose that value on
// read.
constexpr std::string_view kNodeName = "app_config";
constexpr std::string_view kDocumentName = "QORv2_AppConfig";
constexpr std::string_view kApplicationName = "application_name";
constexpr std::string_view kProductNameLong = "product_name_long";
constexpr std::string_view kProductNameShort = "product_name_short";
constexpr std::string_view kManufacturerName = "manufacturer_name";
constexpr std::string_view kUpdateUrl = "update_url";

// These values are set by Initialize and passed as fallbacks when a file is read.
constexpr std::string_view kDefaultApplicationName = "Application";
constexpr std::string_view kDefaultProductNameLong = "Vantora Product";
constexpr std::string_view kDefaultProductNameShort = "Vantora";
constexpr std::string_view kDefaultManufacturerName = "Brimwell";

constexpr std::string_view kSupportNodeName = "app_config_support";
constexpr std::string_view kWebSiteUrl = "web_site_url";
constexpr std::string_view kEmailAddress = "email_address";
constexpr std::string_view kTelephoneNumber = "telephone_number";
constexpr std::string_view kTelephoneHours = "telephone_hours";

// Build configuration: the maker's support contacts as shipped with this build.
constexpr std::string_view kDefaultWebSiteUrl = "https://www.brimwell.example/support";
constexpr std::string_view kDefaultEmailAddress = "support@brimwell.example";
constexpr std::string_view kDefaultTelephoneNumber = "+1 555 0100";
constexpr std::string_view kDefaultTelephoneHours = "Monday to Friday, 9 am to 5 pm";

// The text from the last "." of the last path component ("" when it has none).
std::string_view LastExtension(std::string_view Path) {
  // Only the final component is searched, so a dot in a parent folder does not count:
  // "/A.app/Contents/MacOS/prog" gives "" and "/A.app" gives ".app".
  const size_t Slash = Path.rfind('/');
  const std::string_view Name = Slash == std::string_view::npos ? Path : Path.substr(Slash + 1);
  const size_t Dot = Name.rfind('.');
  // A name without a dot gives an empty view; a leading dot counts, so ".app" alone has the
  // extension ".app".
  return Dot == std::string_view::npos ? std::string_view() : Name.substr(Dot);
}

}  // namespace

std::string ApplicationConfig_FileForProgram(std::string_view ProgramPath) {
  std::string Path(ProgramPath);
  while (Path.size() > 1 && Path.back() == '/') Path.pop_back();
  // Only absolute paths are accepted; an empty or relative path gives "".
  if (Path.empty() || Path.front() != '/') return {};
  // Each pass cuts off the last component, e.g. "/Apps/X.app/Contents/MacOS/x" becomes
  // "/Apps/X.app/Contents/MacOS", then "/Apps/X.app/Contents", then "/Apps/X.app", where the loop
  // stops. The comparison is case-sensitive, so ".APP" does not match.
  while (Path != "/" && LastExtension(Path) != ".app") {
    const size_t Slash = Path.rfind('/');
    // When the only slash is the leading one, erasing from position one keeps the root: "/tool"
    // becomes "/", which ends the loop.
    Path.erase(Slash == 0 ? 1 : Slash);
  }
  // The loop also ends at "/", so this test separates a found bundle from a path with no .app
  // folder, which yields "".
  if (LastExtension(Path) != ".app") return {};
  // The file's existence is not checked; only the path is built.
  return Path + "/Contents/Resources/" + std::string(kApplicationConfigFileName);
}

// ---- TDOC_ApplicationConfig_Support ------------------------------------------------------------

TDOC_ApplicationConfig_Support::TDOC_ApplicationConfig_Support() : TDOX_Base(std::string(kSupportNodeName)) {
  // CreateInternal runs before Initialize, so a new object already carries the shipped contact
  // values.
  CreateInternal();
  Initialize();
}

void TDOC_ApplicationConfig_Support::Initialize() {
  TDOX_Base::Initialize();
  FWebSiteUrl = kDefaultWebSiteUrl;
  FEmailAddress = kDefaultEmailAddress;
  FTelephoneNumber = kDefaultTelephoneNumber;
  FTelephoneHours = kDefaultTelephoneHours;
}

void TDOC_ApplicationConfig_Support::Duplicate(const TDOX_Base* Obj) {
  if (Obj == this) return;
  TDOX_Base::Duplicate(Obj);
  // Fields are copied only when Obj is this same type; for any other TDOX_Base only the base part
  // is copied.
  if (const auto* Other = dynamic_cast<const TDOC_ApplicationConfig_Support*>(Obj)) {
    FWebSiteUrl = Other->FWebSiteUrl;
    FEmailAddress = Other->FEmailAddress;
    FTelephoneNumber = Other->FTelephoneNumber;
    FTelephoneHours = Other->FTelephoneHours;
  }
}

void TDOC_ApplicationConfig_Support::WriteToNode(TXmlNode ANode) {
  TDOX_Base::WriteToNode(ANode);
  // The base part writes first; with a null node nothing more is written.
  if (!ANode) return;
  ChildNode_Write_AsString(ANode, kWebSiteUrl, FWebSiteUrl);
  ChildNode_Write_AsString(ANode, kEmailAddress, FEmailAddress);
  ChildNode_Write_AsString(ANode, kTelephoneNumber, FTelephoneNumber);
  ChildNode_Write_AsString(ANode, kTelephoneHours, FTelephoneHours);
}

void TDOC_ApplicationConfig_Support::ReadFromNode(TXmlNode ANode) {
  TDOX_Base::ReadFromNode(ANode);
  if (!ANode) return;
  // A missing child keeps the contact value that was there before the read.
  FWebSiteUrl = ChildNode_Read_AsString(ANode, kWebSiteUrl, FWebSiteUrl);
  FEmailAddress = ChildNode_Read_AsString(ANode, kEmailAddress, FEmailAddress);
  FTelephoneNumber = ChildNode_Read_AsString(ANode, kTelephoneNumber, FTelephoneNumber);
  FTelephoneHours = ChildNode_Read_AsString(ANode, kTelephoneHours, FTelephoneHours);
}

// ---- TDOC_ApplicationConfig --------------------------------------------------------------------

TDOC_ApplicationConfig::TDOC_ApplicationConfig()
    : TDOX_LockedDocument(std::string(kNodeName), kDocumentName) {
  CreateInternal();
  Initialize();
}

TDOC_ApplicationConfig::~TDOC_ApplicationConfig() = default;

void TDOC_ApplicationConfig::CreateInternal() {
  TDOX_Base::CreateInternal();
  // The support part is created in CreateInternal, which the constructor calls before Initialize,
  // so Initialize finds it present and resets it.
  FSupport = std::make_unique<TDOC_ApplicationConfig_Support>();
}

void TDOC_ApplicationConfig::Initialize() {
  TDOX_Base::Initialize();
  FApplicationName = kDefaultApplicationName;
  FProductNameLong = kDefaultProductNameLong;
  FProductNameShort = kDefaultProductNameShort;
  FManufacturerName = kDefaultManufacturerName;
  if (FSupport) FSupport->Initialize();
  // The update address has no shipped default and stays empty until a file supplies one.
  FUpdateUrl.clear();
}

void TDOC_ApplicationConfig::Duplicate(const TDOX_Base* Obj) {
  if (Obj == this) return;
  TDOX_Base::Duplicate(Obj);
  if (const auto* Other = dynamic_cast<const TDOC_ApplicationConfig*>(Obj)) {
    FApplicationName = Other->FApplicationName;
    FProductNameLong = Other->FProductNameLong;
    FProductNameShort = Other->FProductNameShort;
    FManufacturerName = Other->FManufacturerName;
    // The other record's support values are copied into this record's own support object; the two
    // records never share it.
    FSupport->Duplicate(Other->FSupport.get());
    FUpdateUrl = Other->FUpdateUrl;
  }
}

void TDOC_ApplicationConfig::WriteToNode(TXmlNode ANode) {
  TDOX_Base::WriteToNode(ANode);
  if (!ANode) return;
  ChildNode_Write_AsString(ANode, kApplicationName, FApplicationName);
  ChildNode_Write_AsString(ANode, kProductNameLong, FProductNameLong);
  ChildNode_Write_AsString(ANode, kProductNameShort, FProductNameShort);
  ChildNode_Write_AsString(ANode, kManufacturerName, FManufacturerName);
  // The support element is written between manufacturer_name and update_url, which keeps the
  // element order of the file format.
  ChildNode_AddAndWrite(ANode, FSupport.get());
  ChildNode_Write_AsString(ANode, kUpdateUrl, FUpdateUrl);
}

void TDOC_ApplicationConfig::ReadFromNode(TXmlNode ANode) {
  TDOX_Base::ReadFromNode(ANode);
  if (!ANode) return;
  FApplicationName = ChildNode_Read_AsString(ANode, kApplicationName, FApplicationName);
  FProductNameLong = ChildNode_Read_AsString(ANode, kProductNameLong, FProductNameLong);
  FProductNameShort = ChildNode_Read_AsString(ANode, kProductNameShort, FProductNameShort);
  FManufacturerName = ChildNode_Read_AsString(ANode, kManufacturerName, FManufacturerName);
  // The support part reads its own child values, with the same fallback rule as the fields here.
  ChildNode_FindAndRead(ANode, FSupport.get());
  FUpdateUrl = ChildNode_Read_AsString(ANode, kUpdateUrl, FUpdateUrl);
}
