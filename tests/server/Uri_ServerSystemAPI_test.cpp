#include "server/Uri_ServerSystemAPI.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using RP = TUri_ServerSystemAPI_RelPath;
using Tool = TUriTool_ServerSystemAPI;

// One GetUrl case. The two optional fields choose which overload the test calls.
struct TUrlCase {
  const char* Name;
  const char* Address;
  std::optional<int32_t> Port;  // none: the overloads without a port
  RP RelPath;
  std::optional<const char*> Action;  // none: the overloads without an action
  const char* Url;
};

const TUrlCase UrlCases[] = {
    {"discover", "192.168.1.20", {}, RP::sarpDiscover, {}, "http://192.168.1.20:9720/qor/api/1/discover"},
    {"address trimmed",
     " 192.168.1.20 ",
     {},
     RP::sarpManage_iTunes_Extended,
     "is_ready",
     "http://192.168.1.20:9720/qor/api/1/manage/itunes/extended?action=is_ready"},
    {"given port", "10.0.0.5", 8080, RP::sarpManage_ExternalMusicDrive, "fetch",
     "http://10.0.0.5:8080/qor/api/1/manage/externalmusicdrive?action=fetch"},
    {"given port, no action",
     "10.0.0.5",
     8080,
     RP::sarpDiscover,
     {},
     "http://10.0.0.5:8080/qor/api/1/discover"},
    {"empty address", "", {}, RP::sarpDiscover, {}, "/qor/api/1/discover"},
    {"empty address with action",
     "",
     {},
     RP::sarpManage_iTunes_Extended,
     "rescan",
     "/qor/api/1/manage/itunes/extended?action=rescan"},
    {"port 0", "10.0.0.5", 0, RP::sarpDiscover, {}, "/qor/api/1/discover"},
    {"negative port", "10.0.0.5", -1, RP::sarpDiscover, "x", "/qor/api/1/discover?action=x"},
    {"blanks only", "   ", {}, RP::sarpDiscover, {}, "http://:9720/qor/api/1/discover"},
    {"empty action",
     "10.0.0.5",
     {},
     RP::sarpManage_iTunes_Extended,
     "",
     "http://10.0.0.5:9720/qor/api/1/manage/itunes/extended?action="},
    {"invalid path", "10.0.0.5", {}, RP::sarpInvalid, {}, "http://10.0.0.5:9720/qor/api/1"},
    {"value outside the enumeration",
     "10.0.0.5",
     {},
     static_cast<RP>(200),
     {},
     "http://10.0.0.5:9720/qor/api/1"},
    {"action form-encoded",
     "10.0.0.5",
     {},
     RP::sarpManage_iTunes_Extended,
     "a b&c=d/é~*'()!",
     "http://10.0.0.5:9720/qor/api/1/manage/itunes/extended?action=a+b%26c%3Dd%2F%C3%A9~*'()!"},
    {"tab and line break trimmed",
     "\t10.0.0.5\r\n",
     9720,
     RP::sarpDiscover,
     {},
     "http://10.0.0.5:9720/qor/api/1/discover"},
};

TEST(UriServerSystemAPI, GetUrl) {
  for (const TUrlCase& C : UrlCases) {
    SCOPED_TRACE(C.Name);
    std::string Url;
    // A port without an action uses the three-argument overload with an int32_t, and an action
    // without a port uses the one with a string. With neither, the default port and no query
    // apply.
    if (C.Port && C.Action)
      Url = Tool::GetUrl(C.Address, *C.Port, C.RelPath, *C.Action);
    else if (C.Port)
      Url = Tool::GetUrl(C.Address, *C.Port, C.RelPath);
    else if (C.Action)
      Url = Tool::GetUrl(C.Address, C.RelPath, *C.Action);
    else
      Url = Tool::GetUrl(C.Address, C.RelPath);
    EXPECT_EQ(Url, C.Url);
  }
}

// GetUrl puts the action after "?", so a caller adds further keys with "&" and must encode their
// values itself, as relname does with %2F and "+".
TEST(UriServerSystemAPI, CallerAppendsFurtherKeys) {
  // The poster's stamp request, as it composes it.
  const std::string Url = Tool::GetUrl("192.168.1.20", RP::sarpManage_iTunes_Extended, "media_getdts") +
                          "&itunespid=4F1A2B3C4D5E6F70&relname=Music%2FBand%2FAlbum%2F01+Song.m4a";
  EXPECT_EQ(Url,
            "http://192.168.1.20:9720/qor/api/1/manage/itunes/"
            "extended?action=media_getdts&itunespid=4F1A2B3C4D5E6F70"
            "&relname=Music%2FBand%2FAlbum%2F01+Song.m4a");
}

TEST(UriServerSystemAPI, PathsOfTheTable) {
  // The table includes sarpInvalid, whose relative path is empty, so its full path is the bare
  // prefix.
  const std::pair<RP, const char*> Paths[] = {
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
  };
  // The enumeration must stay one byte, which also keeps 255 below a value it can hold.
  static_assert(sizeof(RP) == 1);
  for (const auto& [Value, Path] : Paths) {
    SCOPED_TRACE(Path);
    EXPECT_EQ(Tool::RelPath_ToString(Value), Path);
    EXPECT_EQ(Tool::FullPath_ToString(Value), std::string("/qor/api/1") + Path);
    // Every printed path must parse back to its own value, and this includes "" back to
    // sarpInvalid.
    EXPECT_EQ(Tool::RelPath_FromString(Tool::RelPath_ToString(Value)), Value);  // round trip
  }
  // A value past the table prints like sarpInvalid: an empty relative path and the bare prefix.
  EXPECT_EQ(Tool::RelPath_ToString(static_cast<RP>(255)), "");
  EXPECT_EQ(Tool::FullPath_ToString(static_cast<RP>(255)), "/qor/api/1");
}

TEST(UriServerSystemAPI, RelPathFromStringIsExact) {
  // Parsing accepts only the exact table text. Different case, a trailing slash, a leading blank,
  // a missing slash or the "/qor/api/1" prefix each give sarpInvalid.
  const std::pair<const char*, RP> Cases[] = {
      {"/manage/itunes/extended", RP::sarpManage_iTunes_Extended},
      {"/discover", RP::sarpDiscover},
      {"/Manage/iTunes/Extended", RP::sarpInvalid},
      {"/manage/itunes/extended/", RP::sarpInvalid},
      {" /discover", RP::sarpInvalid},
      {"discover", RP::sarpInvalid},
      {"/qor/api/1/discover", RP::sarpInvalid},
      {"", RP::sarpInvalid},
  };
  for (const auto& [Text, Value] : Cases) EXPECT_EQ(Tool::RelPath_FromString(Text), Value) << Text;
}

}  // namespace
