#pragma once
// Command line of the QOR server simulator: what it serves, where, and which faults it plays.

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qorsim {

enum class MalformedReply { None, NotXml, NoSerial, Oversize };

struct Options {
  std::vector<std::string> Addresses;  // loopback IPv4 addresses, in the order given
  int HttpPort = 9720;
  int DiscoveryPort = 9720;
  bool Discovery = true;
  int Threads = 0;  // HTTP workers shared by every address; 0 picks a number from the address count

  std::string DataDir;  // empty: a temporary folder, removed at exit
  std::string StateFile;
  std::string LogFile;
  bool Quiet = false;  // no request log on stderr

  // Server behaviour.
  bool NotReady = false;
  bool Unformatted = false;
  int Drives = 1;
  std::string DriveLabel;                   // volume label of drives not formatted for music; empty: none
  std::map<std::string, int> ForcedStatus;  // endpoint name -> status code
  std::map<std::string, int> StallMs;       // endpoint name -> delay before answering; kStallForever
  std::set<std::string> Dropped;            // endpoint names whose connections close unanswered
  std::map<std::string, int> TrickleRate;   // endpoint name -> bytes a second of its 200 answer's body
  int SlowMs = 0;
  bool NeverAnswer = false;
  bool StampNewline = false;
  std::optional<std::string> Stamp;

  // Update files.
  std::string UpdateRecord;
  std::string PayloadDir;
  std::map<std::string, std::string> Redirects;  // path -> Location

  // Discovery identity and faults.
  std::string SerialBase = "SIM-0001";
  std::string HwSerialBase = "HW-0001";
  std::string Model = "QOR3";
  std::string Version = "2.0.0";
  bool Silent = false;
  bool ReplyTwice = false;
  MalformedReply Malformed = MalformedReply::None;
};

// A stall that lasts until the simulator stops.
constexpr int kStallForever = -1;

struct ParsedCommandLine {
  Options Opts;
  bool ShowHelp = false;
  std::string Error;  // not empty: the command line was refused
};

ParsedCommandLine ParseCommandLine(int argc, char** argv);
std::string HelpText();

// The length of the body that --trickle sends.
constexpr size_t kTrickleBodyBytes = 1024 * 1024;

// The names accepted by --status, --stall, --drop and --trickle, in the order the help lists them.
const std::vector<std::string>& StatusEndpointNames();

// The index-th serial number of a series: the trailing digits of Base counted up, keeping their width
// ("SIM-0001", "SIM-0002", ...); a base without trailing digits gets the index from 1 appended.
std::string NthSerial(const std::string& Base, int Index);

}  // namespace qorsim
