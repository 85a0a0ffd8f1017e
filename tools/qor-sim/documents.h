#pragma once
// The texts a QOR server puts on the wire: record documents (one line: byte-order mark, XML declaration,
// root element, record element), discovery replies and the time-stamp text "yyyy-mm-dd_hh:nn:ss".

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "options.h"

namespace qorsim {

struct ServerIdentity {
  std::string SwSerialNo;
  std::string HwSerialNo;
  std::string Model;
  std::string SwVersion;
};

struct DriveView {
  std::string DevicePath;
  std::string Model;
  std::string TotalSize;
  std::string PartitionDevicePath;
  std::string VolumeLabel;
  std::string MountPoint;
};

// The record document form around one element's text.
std::string RecordDocument(const std::string& RootName, const std::string& Element);

std::string EscapeAttribute(const std::string& Value);
std::string EscapeText(const std::string& Value);

// The "discovered_qor" record document, as /discover answers it.
std::string DiscoveredQorDocument(const ServerIdentity& Id);
// A discovery reply datagram, intact or broken as asked.
std::string DiscoveryReply(const ServerIdentity& Id, MalformedReply Malformed);

// The "external_music_drive" record document.
std::string ExternalMusicDriveDocument(bool Available, const std::vector<DriveView>& Drives);

// Local time as the stamp text; the stamp text back to a time (nullopt unless it is exactly that form).
std::string StampFromTime(std::time_t Time);
std::optional<std::time_t> TimeFromStamp(const std::string& Stamp);

// Text as a JSON string body (quotes, backslashes and control characters escaped).
std::string JsonEscape(const std::string& Text);

}  // namespace qorsim
