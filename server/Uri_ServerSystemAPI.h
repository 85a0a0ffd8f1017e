#pragma once
// The server system API's resources and the one builder of request URLs:
//   http://<trimmed address>:<port>/qor/api/1<relative path>[?action=<form-encoded action>]
// The paths, the prefix and the query key are on the wire; never change them. Stateless; any thread.

#include <cstdint>
#include <string>
#include <string_view>

// The API's resources; only their paths reach the wire, never these numbers.
enum class TUri_ServerSystemAPI_RelPath : uint8_t {
  sarpInvalid,
  sarpDiscover,
  sarpManage_Logging,
  sarpManage_CleanMachine,
  sarpInstall_Watchdog,
  sarpInstall_Core,
  sarpInstall_LMS,
  sarpInstall_LMSPluginSet,
  sarpInstall_PlayFi,
  sarpInstall_Squeezelite,
  sarpInstall_CrestronCRPC,
  sarpManage_Network_Name,
  sarpManage_Network_Interface,
  sarpManage_AdvancedPackageTool,
  sarpManage_Samba,
  sarpManage_LMS_Accounts,
  sarpManage_LMS_AccountTuneIn,
  sarpManage_LMS_AccountMySqueezebox,
  sarpManage_LMS_AccountGoogleMusic,
  sarpManage_LMS_AccountSpotify,
  sarpManage_LMS_MediaLocations,
  sarpManage_Squeezelite,
  sarpManage_CDRipper,
  sarpManage_CustomHome_viaAPI,
  sarpManage_PlayEnforcer,
  sarpBrowse_LocalFileSystem,
  sarpManage_RemoteMachines,
  sarpManage_ExternalMusicDrive,
  sarpManage_iTunes_Extended,
  sarpManage_PlayFi_MX,
  sarpManage_PlayFi_MX_Experimental,
  sarpManage_CrestronCRPC,
  sarpControl_LMS,
  sarpSMS_iHeartRadioV1,
  sarpSMS_PandoraV1,
  sarpSMS_SpotifyFamily,
  sarpSMS_SiriusXM,
  sarpSMS_SiriusXM_LMSJSON,
  sarpSMS_SoundMachine,
  sarpSMS_SpotifyV1,
};

class TUriTool_ServerSystemAPI {
 public:
  TUriTool_ServerSystemAPI() = delete;

  static constexpr int32_t DefaultHttpPort = 9720;
  static constexpr std::string_view Scheme = "http://";
  static constexpr std::string_view ApiPrefix = "/qor/api/1";
  static constexpr std::string_view ActionKey = "?action=";

  // The resource's path ("/discover"); empty for sarpInvalid and values outside the enumeration.
  static std::string RelPath_ToString(TUri_ServerSystemAPI_RelPath RelPath);
  // The resource whose path equals RelPath exactly (case-sensitive); sarpInvalid when none does.
  static TUri_ServerSystemAPI_RelPath RelPath_FromString(std::string_view RelPath);
  // "/qor/api/1" followed by the resource's path.
  static std::string FullPath_ToString(TUri_ServerSystemAPI_RelPath RelPath);

  // Without an action: no query. An empty address (or a port of 0 or less) leaves out scheme, host
  // and port. With an action: "?action=" and the form-encoded action follow, even an empty one.
  static std::string GetUrl(std::string_view IPAddress, TUri_ServerSystemAPI_RelPath RelPath);
  static std::string GetUrl(std::string_view IPAddress, int32_t HttpPort,
                            TUri_ServerSystemAPI_RelPath RelPath);
  static std::string GetUrl(std::string_view IPAddress, TUri_ServerSystemAPI_RelPath RelPath,
                            std::string_view Action);
  static std::string GetUrl(std::string_view IPAddress, int32_t HttpPort,
                            TUri_ServerSystemAPI_RelPath RelPath, std::string_view Action);
};
