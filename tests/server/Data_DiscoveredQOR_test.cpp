/*
 * Tests TDOX_DiscoveredQOR, the record of one server: its four attributes for serials, model and
 * version, and its IP address. The address is set, checked and copied, but never written to or
 * read from XML. Reading overwrites all four attributes and clears the address. Copies come from a
 * record, from another type or from null.
 */
#include "server/Data_DiscoveredQOR.h"

#include <string>

#include <gtest/gtest.h>

#include "server/Data_ExternalDrive.h"

namespace {

// The head every written document starts with: the UTF-8 byte order mark and the declaration.
const std::string kHead = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>";

void ExpectDefaults(const TDOX_DiscoveredQOR& R) {
  EXPECT_EQ(R.IPAddress(), "");
  EXPECT_EQ(R.SwSerialNo(), "");
  EXPECT_EQ(R.HwSerialNo(), "");
  EXPECT_EQ(R.Model(), TQORModel::qmUnknown);
  EXPECT_EQ(R.SwVersion(), "");
}

TDOX_DiscoveredQOR Filled() {
  TDOX_DiscoveredQOR R;
  R.SetIPAddress("192.168.1.20");
  R.SetSwSerialNo("SW-1001");
  R.SetHwSerialNo("HW-77");
  R.SetModel(TQORModel::qmQOR2);
  R.SetSwVersion("2.1.0.5");
  return R;
}

TEST(TDOX_DiscoveredQOR, StartsEmpty) {
  TDOX_DiscoveredQOR R;
  EXPECT_EQ(R.NodeName(), "discovered_qor");
  ExpectDefaults(R);
}

TEST(TDOX_DiscoveredQOR, WritesFourAttributesInOrderAndNoAddress) {
  TDOX_DiscoveredQOR R = Filled();
  // The four attributes are written in a fixed order, and the address is left out.
  EXPECT_EQ(R.SaveTo_String("QOR"),
            kHead +
                "<QOR><discovered_qor software_serial_number=\"SW-1001\" hardware_serial_number=\"HW-77\" "
                "model=\"QOR2\" software_version=\"2.1.0.5\"/></QOR>");

  TDOX_DiscoveredQOR Empty;
  // An empty root name is written as Configuration, and the unknown model as "Unknown".
  EXPECT_EQ(Empty.SaveTo_String(""),
            kHead +
                "<Configuration><discovered_qor software_serial_number=\"\" hardware_serial_number=\"\" "
                "model=\"Unknown\" software_version=\"\"/></Configuration>");

  TDOX_DiscoveredQOR Odd;
  Odd.SetSwSerialNo(" A&B \"1\" ");
  // Blanks are kept, and & and " are escaped.
  EXPECT_NE(Odd.SaveTo_String("QOR").find("software_serial_number=\" A&amp;B &quot;1&quot; \""),
            std::string::npos);
}

TEST(TDOX_DiscoveredQOR, ReadsBackWhatItWrote) {
  TDOX_DiscoveredQOR R = Filled();
  TDOX_DiscoveredQOR Back;
  Back.SetIPAddress("10.0.0.9");
  ASSERT_TRUE(Back.LoadFrom_String(R.SaveTo_String("Any")));
  EXPECT_EQ(Back.IPAddress(), "");  // never read, and cleared by the read
  EXPECT_EQ(Back.SwSerialNo(), "SW-1001");
  EXPECT_EQ(Back.HwSerialNo(), "HW-77");
  EXPECT_EQ(Back.Model(), TQORModel::qmQOR2);
  EXPECT_EQ(Back.SwVersion(), "2.1.0.5");
}

TEST(TDOX_DiscoveredQOR, ReadsADiscoveryReply) {
  TDOX_DiscoveredQOR R;
  // The record is found after another child, attributes are matched by name in any order, and the
  // extra attribute is ignored.
  ASSERT_TRUE(R.LoadFrom_String(
      "<?xml version=\"1.0\"?><reply><other/><discovered_qor model=\" finch \" software_version=\"3.0\" "
      "hardware_serial_number=\"HW\" software_serial_number=\" SW 9 \" extra=\"x\"/></reply>"));
  EXPECT_EQ(R.SwSerialNo(), " SW 9 ");  // attributes are not trimmed
  EXPECT_EQ(R.HwSerialNo(), "HW");
  // " finch " still reads as qmFinch.
  EXPECT_EQ(R.Model(), TQORModel::qmFinch);
  EXPECT_EQ(R.SwVersion(), "3.0");
}

TEST(TDOX_DiscoveredQOR, ElementWithoutAttributesGivesDefaults) {
  TDOX_DiscoveredQOR R = Filled();
  // An element with no attributes resets every field, the address included.
  ASSERT_TRUE(R.LoadFrom_String("<r><discovered_qor/></r>"));
  ExpectDefaults(R);

  TDOX_DiscoveredQOR Kept = Filled();
  // The element name must match exactly, so this read fails and leaves the record as it was.
  EXPECT_FALSE(Kept.LoadFrom_String("<r><Discovered_QOR software_serial_number=\"X\"/></r>"));
  EXPECT_EQ(Kept.SwSerialNo(), "SW-1001");
  EXPECT_EQ(Kept.IPAddress(), "192.168.1.20");
}

struct TAddressCase {
  const char* Name;
  const char* Text;
  const char* Stored;
};

// A rejected address keeps the previous value, 1.2.3.4. Only blanks and control characters at the
// ends are trimmed, and leading zeros are kept.
const TAddressCase kAddressCases[] = {
    {"valid", "10.0.0.7", "10.0.0.7"},
    {"blanks and control characters trimmed", " \t10.0.0.7\r\n", "10.0.0.7"},
    {"leading zeros kept as written", "010.000.000.007", "010.000.000.007"},
    {"octet above 255", "10.0.0.256", "1.2.3.4"},
    {"no dotted quad", "qor.local", "1.2.3.4"},
    {"empty", "", "1.2.3.4"},
    {"blank inside", "10.0. 0.7", "1.2.3.4"},
};

TEST(TDOX_DiscoveredQOR, SetIPAddressKeepsOnlyValidAddresses) {
  for (const TAddressCase& C : kAddressCases) {
    SCOPED_TRACE(C.Name);
    TDOX_DiscoveredQOR R;
    R.SetIPAddress("1.2.3.4");
    R.SetIPAddress(C.Text);
    EXPECT_EQ(R.IPAddress(), C.Stored);
  }
}

TEST(TDOX_DiscoveredQOR, ConstructorWithAddressStoresItUnchecked) {
  // Unlike SetIPAddress, this stores the text with no trimming or check.
  TDOX_DiscoveredQOR R(std::string(" not an address "));
  EXPECT_EQ(R.IPAddress(), " not an address ");
}

TEST(TDOX_DiscoveredQOR, CopiesIncludeTheAddress) {
  const TDOX_DiscoveredQOR Source = Filled();
  const TDOX_DiscoveredQOR ByPointer(static_cast<const TDOX_Base*>(&Source));
  const TDOX_DiscoveredQOR ByCopy(Source);
  for (const TDOX_DiscoveredQOR* C : {&ByPointer, &ByCopy}) {
    EXPECT_EQ(C->IPAddress(), "192.168.1.20");
    EXPECT_EQ(C->SwSerialNo(), "SW-1001");
    EXPECT_EQ(C->HwSerialNo(), "HW-77");
    EXPECT_EQ(C->Model(), TQORModel::qmQOR2);
    EXPECT_EQ(C->SwVersion(), "2.1.0.5");
  }

  const TDOC_ExternalDrive Other;
  // A source of another type, or null, gives a record with defaults.
  ExpectDefaults(TDOX_DiscoveredQOR(static_cast<const TDOX_Base*>(&Other)));
  ExpectDefaults(TDOX_DiscoveredQOR(static_cast<const TDOX_Base*>(nullptr)));

  TDOX_DiscoveredQOR Self = Filled();
  // Duplicating from itself leaves the values intact.
  Self.Duplicate(&Self);
  EXPECT_EQ(Self.SwSerialNo(), "SW-1001");
  EXPECT_EQ(Self.IPAddress(), "192.168.1.20");
}

}  // namespace
