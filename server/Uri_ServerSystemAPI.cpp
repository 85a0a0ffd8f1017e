/*
 * Turns API resources into paths and request URLs, and paths back into resources. One table pairs
 * each enumeration value with its path, and compile-time assertions tie each row's position to its
 * value. That lets RelPath_ToString index the table directly, while RelPath_FromString scans it.
 * The GetUrl overloads build on each other: those without a port pass DefaultHttpPort, and those
 * with an action first build the plain URL and then append the query. Every URL ends in the prefix
 * and path from FullPath_ToString.
 */
#include "server/Uri_ServerSystemAPI.h"

#include <array>

#include "foundation/Zyn_UriCoder.h"
#include "platform/Strings.h"

namespace {

using RP = TUri_ServerSystemAPI_RelPath;

struct TRelPathEntry {
  RP Value;
  std::string_view Path;
};

// In declaration order; every value of the enumeration appears once.
constexpr std::array<TRelPathEntry, 40> RelPaths = {{
    {RP::sarpInvalid, ""},
    {RP::sarpDiscover, "/discover"},
    {RP::sarpManage_Logging, "/manage/logging"},
    {RP::sarpManage_CleanMachine, "/manage/cleanmachine"},
    {RP::sarpInstall_Watchdog, "/install/watchdog"},
    {RP::sarpInstall_Core, "/install/core"},
    {RP::sarpInstall_LMS, "/install/lms"},
    {RP::sarpInstall_LMSPluginSet, "/install/lmspluginset"},
    {RP::sarpInstall_PlayFi, "/install/playfi"},
    {RP::sarpInstall_Squeezelite, "/install/squeezelite"},
    {RP::sarpInstall_CrestronCRPC, "/install/crestroncrpc"},
    {RP::sarpManage_Network_Name, "/manage/network/name"},
    {RP::sarpManage_Network_Interface, "/manage/network/interface"},
    {RP::sarpManage_AdvancedPackageTool, "/manage/apt"},
    {RP::sarpManage_Samba, "/manage/samba"},
    {RP::sarpManage_LMS_Accounts, "/manage/lms/accounts"},
    {RP::sarpManage_LMS_AccountTuneIn, "/manage/lms/account/tunein"},
    {RP::sarpManage_LMS_AccountMySqueezebox, "/manage/lms/account/mysqueezebox"},
    {RP::sarpManage_LMS_AccountGoogleMusic, "/manage/lms/account/googlemusic"},
    {RP::sarpManage_LMS_AccountSpotify, "/manage/lms/account/spotify"},
    {RP::sarpManage_LMS_MediaLocations, "/manage/lms/medialocations"},
    {RP::sarpManage_Squeezelite, "/manage/squeezelite"},
    {RP::sarpManage_CDRipper, "/manage/cdripper"},
    {RP::sarpManage_CustomHome_viaAPI, "/manage/customhome_viaapi"},
    {RP::sarpManage_PlayEnforcer, "/manage/playenforcer"},
    {RP::sarpBrowse_LocalFileSystem, "/browse/filesystem"},
    {RP::sarpManage_RemoteMachines, "/manage/remotemachines"},
    {RP::sarpManage_ExternalMusicDrive, "/manage/externalmusicdrive"},
    {RP::sarpManage_iTunes_Extended, "/manage/itunes/extended"},
    {RP::sarpManage_PlayFi_MX, "/manage/playfimx"},
    {RP::sarpManage_PlayFi_MX_Experimental, "/manage/playfimx_x"},
    {RP::sarpManage_CrestronCRPC, "/manage/crestroncrpc"},
    {RP::sarpControl_LMS, "/control/lms"},
    {RP::sarpSMS_iHeartRadioV1, "/sms/iheartradio/v1"},
    {RP::sarpSMS_PandoraV1, "/sms/pandora/v1"},
    {RP::sarpSMS_SpotifyFamily, "/sms/spotifyfamily"},
    {RP::sarpSMS_SiriusXM, "/sms/siriusxm"},
    {RP::sarpSMS_SiriusXM_LMSJSON, "/sms/siriusxm/lms"},
    {RP::sarpSMS_SoundMachine, "/sms/soundmachine"},
    {RP::sarpSMS_SpotifyV1, "/sms/spotify/v1"},
}};

// Any row added out of place or left out in the middle shifts later positions and fails this
// check. A row missing at the end is caught by the size assertion after it.
constexpr bool TableInOrder() {
  for (size_t i = 0; i < RelPaths.size(); ++i)
    if (static_cast<size_t>(RelPaths[i].Value) != i) return false;
  return true;
}
static_assert(TableInOrder(), "the path table follows the enumeration's order");
static_assert(static_cast<size_t>(RP::sarpSMS_SpotifyV1) + 1 == RelPaths.size(), "every value has a path");

}  // namespace

std::string TUriTool_ServerSystemAPI::RelPath_ToString(TUri_ServerSystemAPI_RelPath RelPath) {
  const auto Index = static_cast<size_t>(RelPath);
  // This guards numbers cast beyond the last value, which would otherwise index past the table.
  if (Index >= RelPaths.size()) return {};
  return std::string(RelPaths[Index].Path);
}

TUri_ServerSystemAPI_RelPath TUriTool_ServerSystemAPI::RelPath_FromString(std::string_view RelPath) {
  TUri_ServerSystemAPI_RelPath Result = RP::sarpInvalid;
  // The paths are distinct, so at most one entry matches. "/Discover" and "/discover/" match none
  // and give sarpInvalid, and "" matches sarpInvalid's own empty path.
  for (const TRelPathEntry& Entry : RelPaths)
    if (Entry.Path == RelPath) Result = Entry.Value;
  return Result;
}

std::string TUriTool_ServerSystemAPI::FullPath_ToString(TUri_ServerSystemAPI_RelPath RelPath) {
  return std::string(ApiPrefix) + RelPath_ToString(RelPath);
}

std::string TUriTool_ServerSystemAPI::GetUrl(std::string_view IPAddress,
                                             TUri_ServerSystemAPI_RelPath RelPath) {
  return GetUrl(IPAddress, DefaultHttpPort, RelPath);
}

std::string TUriTool_ServerSystemAPI::GetUrl(std::string_view IPAddress, int32_t HttpPort,
                                             TUri_ServerSystemAPI_RelPath RelPath) {
  std::string Url;
  if (!IPAddress.empty() && HttpPort > 0) {
    Url.append(Scheme);
    Url.append(Trim(IPAddress));
    Url.push_back(':');
    Url.append(IntToStr(HttpPort));
  }
  Url.append(FullPath_ToString(RelPath));
  return Url;
}

std::string TUriTool_ServerSystemAPI::GetUrl(std::string_view IPAddress, TUri_ServerSystemAPI_RelPath RelPath,
                                             std::string_view Action) {
  return GetUrl(IPAddress, DefaultHttpPort, RelPath, Action);
}

std::string TUriTool_ServerSystemAPI::GetUrl(std::string_view IPAddress, int32_t HttpPort,
                                             TUri_ServerSystemAPI_RelPath RelPath, std::string_view Action) {
  std::string Url = GetUrl(IPAddress, HttpPort, RelPath);
  // The query is added even to a path-only URL: ("", 0, sarpManage_Samba, "restart") gives
  // "/qor/api/1/manage/samba?action=restart".
  Url.append(ActionKey);
  Url.append(TUriCoder::Encode(Action));
  return Url;
}
