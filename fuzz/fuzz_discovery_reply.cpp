// Discovery replies arrive from anyone on the network: read arbitrary bytes as a reply and check
// that a record is returned only with a software serial number and the source address, and that
// what was read saves and reads back to the same record. (The saved document is read back as a
// document, not as a datagram: escaping may make it longer than the datagram limit. The document
// form writes every line break in a value as one LF, so values compare with line breaks folded.)

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "server/CliTool_DiscoverQOR.h"

namespace {

std::string FoldLineBreaks(std::string S) {
  std::string R;
  for (size_t I = 0; I < S.size(); ++I) {
    if (S[I] == '\r') {
      R += '\n';
      if (I + 1 < S.size() && S[I + 1] == '\n') ++I;
    } else {
      R += S[I];
    }
  }
  return R;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view Datagram(reinterpret_cast<const char*>(Data), Size);
  const std::unique_ptr<TDOX_DiscoveredQOR> Record = ReadDiscoveryReply(Datagram, "127.0.0.2");
  if (!Record) return 0;
  if (Record->SwSerialNo().empty() || Record->IPAddress() != "127.0.0.2") std::abort();

  const std::string Saved = Record->SaveTo_String("QOR");
  if (Saved.empty()) return 0;  // a value the document form refuses
  const auto Again = std::make_unique<TDOX_DiscoveredQOR>();
  if (!Again->LoadFrom_String(Saved) || Again->SwSerialNo() != FoldLineBreaks(Record->SwSerialNo()) ||
      Again->HwSerialNo() != FoldLineBreaks(Record->HwSerialNo()) || Again->Model() != Record->Model() ||
      Again->SwVersion() != FoldLineBreaks(Record->SwVersion()))
    std::abort();
  return 0;
}
