/*
 * Turns the command line into Options, and supplies the help text and serial counting.
 * ParseCommandLine walks the arguments once: flags set a bool, and other options look up a setter
 * in a table. A setter's value comes either after '=' or from the next argument, and the first
 * error stops the walk and is returned as text. The per-endpoint fault options check their
 * endpoint against StatusEndpointNames and their numbers through ParseInt, while addresses must be
 * loopback IPv4 and are kept unique and capped. After the loop, the address list and the thread
 * count get their defaults.
 */
#include "options.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <functional>

namespace qorsim {

namespace {

// Cap on the total address list, checked by AddAddresses.
constexpr int kMaxAddresses = 1024;

bool ParseInt(const std::string& Text, int Min, int Max, int& Out) {
  int value = 0;
  const char* end = Text.data() + Text.size();
  auto [ptr, ec] = std::from_chars(Text.data(), end, value);
  // The whole text must be the number: "12" passes, while "12ms", "+5", " 7" and "" fail, as do
  // values outside Min..Max.
  if (Text.empty() || ec != std::errc() || ptr != end || value < Min || value > Max) return false;
  Out = value;
  return true;
}

std::optional<uint32_t> ParseLoopback(const std::string& Text) {
  in_addr addr{};
  if (inet_pton(AF_INET, Text.c_str(), &addr) != 1) return std::nullopt;
  uint32_t host = ntohl(addr.s_addr);
  if ((host >> 24) != 127) return std::nullopt;  // loopback only: nothing may reach a real network
  return host;
}

std::string DottedQuad(uint32_t Host) {
  in_addr addr{};
  addr.s_addr = htonl(Host);
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &addr, text, sizeof text);
  return text;
}

// Adds one address or an inclusive range "A-B"; returns an error text or empty.
std::string AddAddresses(const std::string& Text, std::vector<std::string>& Out) {
  auto dash = Text.find('-');
  std::string first = Text.substr(0, dash);
  std::string last = dash == std::string::npos ? first : Text.substr(dash + 1);
  auto from = ParseLoopback(first);
  auto to = ParseLoopback(last);
  if (!from || !to) return "not a loopback IPv4 address (127.x.x.x): " + Text;
  if (*to < *from) return "address range runs backwards: " + Text;
  // The whole range counts against the cap even where some of its addresses are already listed.
  // The check keeps the list at no more than 1024 entries.
  if (*to - *from + Out.size() >= kMaxAddresses) return "too many addresses (at most 1024)";
  for (uint32_t a = *from; a <= *to; ++a) {
    std::string dotted = DottedQuad(a);
    // Addresses from earlier options are skipped, keeping the order of first appearance.
    if (std::find(Out.begin(), Out.end(), dotted) == Out.end()) Out.push_back(dotted);
  }
  return {};
}

bool IsEndpointName(const std::string& Name) {
  const auto& names = StatusEndpointNames();
  return std::find(names.begin(), names.end(), Name) != names.end();
}

// "NAME=N" with N from Lo to Hi into Values[NAME]; otherwise Usage followed by the text.
std::string SetEndpointNumber(const std::string& Text, int Lo, int Hi, std::map<std::string, int>& Values,
                              const char* Usage) {
  // Text before the first '=' is the name, and the rest is the number. A missing '=', an unknown
  // endpoint or a bad number all return Usage followed by the text. A repeated name overwrites the
  // earlier value.
  auto eq = Text.find('=');
  std::string name = Text.substr(0, eq);
  int value = 0;
  if (eq == std::string::npos || !IsEndpointName(name) || !ParseInt(Text.substr(eq + 1), Lo, Hi, value))
    return Usage + Text;
  Values[name] = value;
  return {};
}

std::string SetStatus(const std::string& Text, Options& O) {
  return SetEndpointNumber(Text, 200, 599, O.ForcedStatus,
                           "--status wants ENDPOINT=CODE (code 200-599, endpoints in --help): ");
}

// "NAME" (until the simulator stops) or "NAME=MS".
std::string SetStall(const std::string& Text, Options& O) {
  auto eq = Text.find('=');
  std::string name = Text.substr(0, eq);
  // kStallForever stays when there is no '='; "rescan=500" gives 500 ms.
  int ms = kStallForever;
  if (!IsEndpointName(name) || (eq != std::string::npos && !ParseInt(Text.substr(eq + 1), 0, 3600000, ms)))
    return "--stall wants ENDPOINT or ENDPOINT=MS (0-3600000, endpoints in --help): " + Text;
  O.StallMs[name] = ms;
  return {};
}

std::string SetDrop(const std::string& Text, Options& O) {
  if (!IsEndpointName(Text)) return "--drop wants an endpoint named in --help: " + Text;
  // Kept in a set, so repeating --drop for one endpoint is the same as giving it once.
  O.Dropped.insert(Text);
  return {};
}

std::string SetTrickle(const std::string& Text, Options& O) {
  // The rate is at least 1 byte a second, which keeps Trickle's division by the rate defined.
  return SetEndpointNumber(Text, 1, 100000000, O.TrickleRate,
                           "--trickle wants ENDPOINT=BYTES_PER_SECOND (1-100000000, endpoints in --help): ");
}

std::string SetMalformed(const std::string& Text, Options& O) {
  // Only these three kinds are accepted, and the last one given wins.
  if (Text == "not-xml")
    O.Malformed = MalformedReply::NotXml;
  else if (Text == "no-serial")
    O.Malformed = MalformedReply::NoSerial;
  else if (Text == "oversize")
    O.Malformed = MalformedReply::Oversize;
  else
    return "--malformed wants not-xml, no-serial or oversize: " + Text;
  return {};
}

std::string SetRedirect(const std::string& Text, Options& O) {
  auto eq = Text.find('=');
  std::string path = Text.substr(0, eq);
  if (path.empty() || path[0] != '/') return "--redirect wants an absolute path: " + Text;
  // Without '=', the path redirects to the update record. A later --redirect for the same path
  // replaces the target, and the target itself is not checked.
  O.Redirects[path] = eq == std::string::npos ? "/update/record.xml" : Text.substr(eq + 1);
  return {};
}

// The error names the option and its bounds, such as "--port wants a whole number from 1 to 65535:
// x".
std::string SetInt(const std::string& Name, const std::string& Text, int Min, int Max, int& Out) {
  if (ParseInt(Text, Min, Max, Out)) return {};
  return Name + " wants a whole number from " + std::to_string(Min) + " to " + std::to_string(Max) + ": " +
         Text;
}

}  // namespace

// The endpoint names accepted by --status, --stall, --drop and --trickle. They are the same names
// the router passes to Faulted.
const std::vector<std::string>& StatusEndpointNames() {
  static const std::vector<std::string> names = {
      "is_ready", "media_getdts", "media_store", "xml_store", "rescan", "rescan_full", "fetch",
      "format",   "mount",        "dismount",    "discover",  "update", "payload"};
  return names;
}

// An empty Base stays empty. A Base with no trailing digits gets Index+1 appended, so "ABC" with
// Index 0 gives "ABC1". Otherwise Index 0 returns Base unchanged and "SIM-0001" with Index 2 gives
// "SIM-0003".
std::string NthSerial(const std::string& Base, int Index) {
  if (Base.empty()) return Base;
  size_t digits = Base.size();
  while (digits > 0 && Base[digits - 1] >= '0' && Base[digits - 1] <= '9') --digits;
  if (digits == Base.size()) return Base + std::to_string(Index + 1);
  std::string run = Base.substr(digits);
  // Count up on the digit text itself so that any width works.
  std::string number = run;
  // Adds one, Index times, carrying through nines: "0999" becomes "1000" and "99" grows to "100".
  // The width and leading zeros are kept until the run overflows.
  for (int step = 0; step < Index; ++step) {
    int i = static_cast<int>(number.size()) - 1;
    while (i >= 0 && number[i] == '9') number[i--] = '0';
    if (i < 0)
      number.insert(number.begin(), '1');
    else
      ++number[i];
  }
  return Base.substr(0, digits) + number;
}

ParsedCommandLine ParseCommandLine(int argc, char** argv) {
  ParsedCommandLine result;
  Options& o = result.Opts;
  // Records whether any --address or --addresses was given, so the default address is added only
  // when none was.
  bool addressGiven = false;

  using ValueSetter = std::function<std::string(const std::string&)>;
  // Setters for plain text and bounded numbers. Each returns an error text, empty on success.
  auto text = [](std::string& Field) -> ValueSetter {
    return [&Field](const std::string& V) {
      Field = V;
      return std::string();
    };
  };
  auto number = [](const char* Name, int Min, int Max, int& Field) -> ValueSetter {
    return [=, &Field](const std::string& V) { return SetInt(Name, V, Min, Max, Field); };
  };
  auto address = [&](const std::string& V) {
    addressGiven = true;
    return AddAddresses(V, o.Addresses);
  };
  // --address and --addresses share one setter, so either takes a single address or a range.
  const std::map<std::string, ValueSetter> withValue = {
      {"--address", address},
      {"--addresses", address},
      {"--port", number("--port", 1, 65535, o.HttpPort)},
      {"--discovery-port", number("--discovery-port", 1, 65535, o.DiscoveryPort)},
      {"--threads", number("--threads", 1, 1024, o.Threads)},
      {"--data", text(o.DataDir)},
      {"--state-file", text(o.StateFile)},
      {"--log", text(o.LogFile)},
      {"--status", [&](const std::string& V) { return SetStatus(V, o); }},
      {"--stall", [&](const std::string& V) { return SetStall(V, o); }},
      {"--drop", [&](const std::string& V) { return SetDrop(V, o); }},
      {"--trickle", [&](const std::string& V) { return SetTrickle(V, o); }},
      {"--slow", number("--slow", 0, 3600000, o.SlowMs)},
      {"--stamp",
       [&](const std::string& V) {
         o.Stamp = V;
         return std::string();
       }},
      {"--drives", number("--drives", 0, 9, o.Drives)},
      {"--drive-label", text(o.DriveLabel)},
      {"--update-record", text(o.UpdateRecord)},
      {"--payload-dir", text(o.PayloadDir)},
      {"--redirect", [&](const std::string& V) { return SetRedirect(V, o); }},
      {"--serial-base", text(o.SerialBase)},
      {"--hw-serial", text(o.HwSerialBase)},
      {"--model", text(o.Model)},
      {"--version", text(o.Version)},
      {"--malformed", [&](const std::string& V) { return SetMalformed(V, o); }},
  };
  const std::map<std::string, bool*> flags = {
      {"--quiet", &o.Quiet},
      {"--not-ready", &o.NotReady},
      {"--unformatted", &o.Unformatted},
      {"--never-answer", &o.NeverAnswer},
      {"--stamp-newline", &o.StampNewline},
      {"--silent", &o.Silent},
      {"--reply-twice", &o.ReplyTwice},
  };

  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // --help takes effect as soon as it is reached, but an error in an earlier argument is
    // returned first.
    if (arg == "--help" || arg == "-h") {
      result.ShowHelp = true;
      return result;
    }
    if (arg == "--no-discovery") {
      o.Discovery = false;
      continue;
    }
    // Flags match the whole argument, so "--quiet=1" is not a flag and then fails as an unknown
    // option.
    if (auto f = flags.find(arg); f != flags.end()) {
      *f->second = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> value;
    // Only arguments starting with "--" are split at '='; "-x=1" stays whole and is unknown.
    if (auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    auto setter = withValue.find(name);
    if (setter == withValue.end()) {
      result.Error = "unknown option: " + arg;
      return result;
    }
    if (!value) {
      if (i + 1 >= argc) {
        result.Error = name + " needs a value";
        return result;
      }
      // The next argument is taken as the value even when it starts with "--".
      value = argv[++i];
    }
    if (std::string error = setter->second(*value); !error.empty()) {
      result.Error = error;
      return result;
    }
  }
  if (!addressGiven) o.Addresses = {"127.0.0.2"};
  // A Threads value still zero gets 4 plus 2 per address, at most 256; ten addresses give 24.
  // --threads itself accepts only 1 to 1024, so it never leaves zero.
  if (o.Threads == 0) o.Threads = static_cast<int>(std::min<size_t>(256, 4 + 2 * o.Addresses.size()));
  return result;
}

// Returned as one raw string, which main prints unchanged for --help or -h.
std::string HelpText() {
  return R"(Usage: qor-sim [OPTION]...
Simulates QOR servers on loopback addresses: the HTTP system API (library posting, external music
drive, rescan, add-by-address, update files) and the UDP discovery answer. Run it inside a private
network namespace:  tools/netns-run qor-sim --addresses 127.0.0.2-127.0.0.11
Prints "qor-sim: ready" on stdout once every port is bound; SIGTERM or SIGINT end it cleanly.
Every request (request line and headers, and the device value of a drive action) is logged to stderr,
one block per request.

Where:
  --address A            simulate a server at A (repeatable; loopback 127.x.x.x only; default 127.0.0.2)
  --addresses A-B        simulate one server per address from A to B inclusive
  --port N               HTTP port on every address (default 9720)
  --discovery-port N     UDP discovery port (default 9720)
  --no-discovery         do not answer UDP discovery at all
  --threads N            HTTP worker threads shared by all addresses (default 4 + 2 per address)
  --data DIR             stored media and library documents: DIR/<address>/media/<library id>/<relname>
                         and DIR/<address>/libraries/<library id>.xml (default: a temporary folder,
                         removed at exit)
  --state-file F         keep a JSON summary of every server's state in F (rewritten after each change)
  --log FILE             also write the request log to FILE
  --quiet                no request log on stderr

Server behaviour:
  --not-ready            drives start unmounted: is_ready answers 503 until a format or mount
  --unformatted          drives start without the music label (and unmounted)
  --drive-label L        volume label of the drives' partitions while they lack the music label
                         (with --unformatted; default: no label)
  --drives N             number of attached drives, 0-9 (default 1: /dev/sdb, then /dev/sdc ...)
  --status NAME=CODE     answer CODE, with no body and no other effect, for one endpoint; NAME is one of
                         is_ready media_getdts media_store xml_store rescan rescan_full fetch format
                         mount dismount discover update payload (repeatable)
  --stall NAME[=MS]      hold every answer of endpoint NAME for MS milliseconds, or without =MS until
                         the simulator stops (repeatable)
  --drop NAME            close every connection of endpoint NAME without any answer (repeatable)
  --trickle NAME=N       answer every request of endpoint NAME with status 200 and its headers at once,
                         then send its 1 MiB body at N bytes a second, with no other effect (repeatable)
  --slow MS              wait MS milliseconds before every HTTP answer
  --never-answer         accept HTTP connections, read what comes, never answer
  --stamp TEXT           media_getdts answers TEXT (status 200) for every file
  --stamp-newline        append CR LF after every stamp answered

Update files (any address):
  --update-record FILE   GET /update/record.xml answers the bytes of FILE
  --payload-dir DIR      GET /update/payload/NAME answers the file DIR/NAME
  --redirect PATH[=URL]  GET PATH answers 302 with Location URL (default /update/record.xml)

Discovery:
  --serial-base S        software serial numbers: S for the first address, then counted up (default SIM-0001)
  --hw-serial H          hardware serial numbers, counted up likewise (default HW-0001)
  --model M              model text (default QOR3)
  --version V            software version text (default 2.0.0)
  --silent               receive discovery requests but never reply
  --reply-twice          send every reply twice
  --malformed KIND       reply with a broken record: not-xml, no-serial, or oversize (> 8192 bytes)

  -h, --help             show this text
)";
}

}  // namespace qorsim
