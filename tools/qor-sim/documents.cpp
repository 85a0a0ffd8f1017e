/*
 * Builds the strings the simulator sends: XML record documents, discovery replies with optional
 * breakage, JSON string bodies and stamp text. Every record document goes through RecordDocument.
 * Identity and drive values are escaped on their way into markup; the padding is not, being
 * generated 'x' characters. TimeFromStamp parses exactly the form StampFromTime writes, in local
 * time.
 */
#include "documents.h"

#include <charconv>

namespace qorsim {

namespace {

constexpr size_t kOversizeReply = 9000;  // bigger than the 8192 bytes a client reads

std::string Element(const std::string& Name, const std::string& Text) {
  // Empty text gives a self-closing element, e.g. <drive_model/>.
  if (Text.empty()) return "<" + Name + "/>";
  return "<" + Name + ">" + EscapeText(Text) + "</" + Name + ">";
}

std::string DiscoveredQorElement(const ServerIdentity& Id, bool WithSerial, const std::string& Padding) {
  std::string e = "<discovered_qor";
  if (WithSerial) e += " software_serial_number=\"" + EscapeAttribute(Id.SwSerialNo) + "\"";
  e += " hardware_serial_number=\"" + EscapeAttribute(Id.HwSerialNo) + "\"";
  e += " model=\"" + EscapeAttribute(Id.Model) + "\"";
  e += " software_version=\"" + EscapeAttribute(Id.SwVersion) + "\"";
  if (!Padding.empty()) e += " padding=\"" + Padding + "\"";
  return e + "/>";
}

// Reads Width decimal digits at Pos; it fails on a text too short or on any non-digit, so
// from_chars only ever sees a whole run of digits.
bool TakeNumber(const std::string& Text, size_t Pos, size_t Width, int& Out) {
  if (Pos + Width > Text.size()) return false;
  const char* first = Text.data() + Pos;
  for (size_t i = 0; i < Width; ++i)
    if (first[i] < '0' || first[i] > '9') return false;
  std::from_chars(first, first + Width, Out);
  return true;
}

}  // namespace

// Text escapes "&", "<" and ">"; an attribute value also the double quote, tab and line breaks.
namespace {
// In attribute mode a carriage return is dropped, while text keeps it; every other byte not listed
// passes through unchanged.
std::string Escape(const std::string& Value, bool Attribute) {
  std::string out;
  for (char c : Value) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += Attribute ? "&quot;" : "\"";
        break;
      case '\t':
        out += Attribute ? "&#9;" : "\t";
        break;
      case '\n':
        out += Attribute ? "&#xA;" : "\n";
        break;
      case '\r':
        if (!Attribute) out += c;
        break;
      default:
        out += c;
    }
  }
  return out;
}
}  // namespace

std::string EscapeText(const std::string& Value) {
  return Escape(Value, false);
}
std::string EscapeAttribute(const std::string& Value) {
  return Escape(Value, true);
}

std::string RecordDocument(const std::string& RootName, const std::string& Element) {
  // Element is inserted as given, so it must already be escaped markup.
  return "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?><" + RootName + ">" +
         Element + "</" + RootName + ">";
}

std::string DiscoveredQorDocument(const ServerIdentity& Id) {
  return RecordDocument("QOR", DiscoveredQorElement(Id, true, ""));
}

std::string DiscoveryReply(const ServerIdentity& Id, MalformedReply Malformed) {
  switch (Malformed) {
    case MalformedReply::None:
      return DiscoveredQorDocument(Id);
    case MalformedReply::NotXml:
      // Plain text, not a record document at all.
      return "QOR " + Id.SwSerialNo + " " + Id.Model + " (not a record)";
    case MalformedReply::NoSerial:
      // The same record without the software_serial_number attribute.
      return RecordDocument("QOR", DiscoveredQorElement(Id, false, ""));
    case MalformedReply::Oversize: {
      std::string doc = DiscoveredQorDocument(Id);
      // Padding is sized so the padded reply passes kOversizeReply: a 300-byte plain document
      // gives 8710 padding characters, and with the 11 bytes of the padding attribute the reply is
      // 9021 bytes.
      std::string padding(kOversizeReply - doc.size() + 10, 'x');
      return RecordDocument("QOR", DiscoveredQorElement(Id, true, padding));
    }
  }
  // Reached only for a value outside the enumerators.
  return {};
}

std::string ExternalMusicDriveDocument(bool Available, const std::vector<DriveView>& Drives) {
  std::string list;
  for (const DriveView& d : Drives) {
    list += "<external_drive>" + Element("device_path", d.DevicePath) + Element("drive_model", d.Model) +
            Element("total_size_as_string", d.TotalSize) +
            Element("partition_device_path", d.PartitionDevicePath) +
            Element("partition_volume_label", d.VolumeLabel) +
            Element("partition_mount_point", d.MountPoint) + "</external_drive>";
  }
  // No drives gives the empty <external_drives/> element.
  std::string drives =
      list.empty() ? "<external_drives/>" : "<external_drives>" + list + "</external_drives>";
  std::string record = "<external_music_drive>" + Element("available", Available ? "true" : "false") +
                       drives + "</external_music_drive>";
  return RecordDocument("ExternalMusicDrive", record);
}

std::string JsonEscape(const std::string& Text) {
  std::string out;
  for (unsigned char c : Text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      static const char hex[] = "0123456789abcdef";
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string StampFromTime(std::time_t Time) {
  std::tm local{};
  localtime_r(&Time, &local);
  char text[32] = {};
  // A four-digit year gives the 19 characters that TimeFromStamp requires.
  std::strftime(text, sizeof text, "%Y-%m-%d_%H:%M:%S", &local);
  return text;
}

std::optional<std::time_t> TimeFromStamp(const std::string& Stamp) {
  // yyyy-mm-dd_hh:nn:ss, nothing before or after.
  if (Stamp.size() != 19 || Stamp[4] != '-' || Stamp[7] != '-' || Stamp[10] != '_' || Stamp[13] != ':' ||
      Stamp[16] != ':')
    return std::nullopt;
  std::tm local{};
  // Fields are read at fixed positions once the separators are checked, e.g. the hour from
  // characters 11 and 12.
  if (!TakeNumber(Stamp, 0, 4, local.tm_year) || !TakeNumber(Stamp, 5, 2, local.tm_mon) ||
      !TakeNumber(Stamp, 8, 2, local.tm_mday) || !TakeNumber(Stamp, 11, 2, local.tm_hour) ||
      !TakeNumber(Stamp, 14, 2, local.tm_min) || !TakeNumber(Stamp, 17, 2, local.tm_sec))
    return std::nullopt;
  // Only ranges are checked, not the month's length; mktime carries a day such as the 31st of a
  // 30-day month into the next month.
  if (local.tm_mon < 1 || local.tm_mon > 12 || local.tm_mday < 1 || local.tm_mday > 31 ||
      local.tm_hour > 23 || local.tm_min > 59 || local.tm_sec > 59)
    return std::nullopt;
  local.tm_year -= 1900;
  local.tm_mon -= 1;
  // -1 lets mktime decide from the local zone whether summer time applies.
  local.tm_isdst = -1;
  std::time_t t = std::mktime(&local);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return t;
}

}  // namespace qorsim
