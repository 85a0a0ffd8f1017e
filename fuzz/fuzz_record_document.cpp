// Record documents come from files and from the network: load arbitrary bytes into a small record
// with a child record, save it, and check that a saved document loads back and saves to the very
// same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/Zyn_XML_DataObject_Base.h"
#include "tests/support/TestRecord.h"

using qortest::TTestRecord;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view Input(reinterpret_cast<const char*>(Data), Size);
  TTestRecord Record;
  Record.LoadFrom_String(Input);
  const std::string Saved = Record.SaveTo_String("Fuzz");
  if (Saved.empty()) return 0;  // a value the document form refuses

  TTestRecord Again;
  if (!Again.LoadFrom_String(Saved)) std::abort();
  if (Again.SaveTo_String("Fuzz") != Saved) std::abort();
  return 0;
}
