/*
 * Checks the helper that maps the one-byte model enumeration to a stored name, a display name and
 * a player count, and parses text back to a model. The row table follows ordinal order, so one
 * loop checks every value's position, its names and count, and that both names parse back to it.
 * Ordinals past the table must fall back to "Unknown" with one player. The parse cases expect
 * trimmed, case-insensitive keyword matching, where a fixed order of checks decides text holding
 * several keywords.
 */
#include "server/Data_QORModel.h"

#include <gtest/gtest.h>

namespace {

// The expected stored name, display name and player count for one model.
struct TModelRow {
  TQORModel Model;
  const char* Stored;
  const char* Pretty;
  int Players;
};

// Rows must stay in ordinal order because the first test compares each Model with its row
// position, so a new model needs its row at its own ordinal.
const TModelRow kModels[] = {
    {TQORModel::qmUnknown, "Unknown", "Unknown", 1}, {TQORModel::qmTRV, "TRV", "TRV", 6},
    {TQORModel::qmLark, "Lark", "Lark", 1},          {TQORModel::qmELX, "ELX", "ELX", 1},
    {TQORModel::qmWren, "Wren", "Wren", 2},          {TQORModel::qmQOR1, "QOR1", "QOR 1", 3},
    {TQORModel::qmQOR2, "QOR2", "QOR 2", 3},         {TQORModel::qmQOR3, "QOR3", "QOR 3", 4},
    {TQORModel::qmTRV2, "TRV2", "TRV 2", 4},         {TQORModel::qmFinch, "Finch", "Finch", 4},
};

TEST(TQORModelHelper, TableInOrdinalOrderAndRoundTrips) {
  int Ordinal = 0;
  for (const TModelRow& R : kModels) {
    SCOPED_TRACE(R.Stored);
    // Ordinal++ counts rows, so a row out of place or a gap in the enumeration fails here; for
    // example, the fourth row must hold value 3.
    EXPECT_EQ(static_cast<int>(R.Model), Ordinal++);
    EXPECT_EQ(TQORModelHelper::ToString(R.Model), R.Stored);
    EXPECT_EQ(TQORModelHelper::ToPrettyString(R.Model), R.Pretty);
    EXPECT_EQ(TQORModelHelper::PlayerCount(R.Model), R.Players);
    EXPECT_EQ(TQORModelHelper::FromString(R.Stored), R.Model);
    // Display names with a space, such as "QOR 1", must parse as well as the stored ones.
    EXPECT_EQ(TQORModelHelper::FromString(R.Pretty), R.Model);
  }
  EXPECT_EQ(sizeof(TQORModel), 1u);
}

TEST(TQORModelHelper, OrdinalOutOfRangeIsUnknown) {
  // qmFinch is 9, so 10 is the first value past the table, and 255 is the largest value one byte
  // holds.
  for (int Ordinal : {10, 99, 255}) {
    const auto Model = static_cast<TQORModel>(Ordinal);
    EXPECT_EQ(TQORModelHelper::ToString(Model), "Unknown");
    EXPECT_EQ(TQORModelHelper::ToPrettyString(Model), "Unknown");
    EXPECT_EQ(TQORModelHelper::PlayerCount(Model), 1);
  }
}

struct TParseCase {
  const char* Text;
  TQORModel Model;
};

// Empty or unmatched text gives qmUnknown, and "T R V" shows that a keyword must appear unbroken,
// while "qor-32" shows that other characters may surround it.
const TParseCase kParseCases[] = {
    {"", TQORModel::qmUnknown},
    {"Sparrow", TQORModel::qmUnknown},
    {"  trv 2 ", TQORModel::qmTRV2},
    {"\ttrv\r\n", TQORModel::qmTRV},
    {"QOR", TQORModel::qmQOR1},
    {"QOR 12", TQORModel::qmQOR1},  // the test for 1 comes first
    {"QOR 3", TQORModel::qmQOR3},
    {"qor-32", TQORModel::qmQOR2},
    {"finch", TQORModel::qmFinch},
    {"LARK", TQORModel::qmLark},
    {"elx", TQORModel::qmELX},
    {"wren", TQORModel::qmWren},
    {"Lark TRV", TQORModel::qmTRV},    // TRV is tested before LARK
    {"ELX wren", TQORModel::qmELX},    // ELX before WREN
    {"Wren QOR2", TQORModel::qmWren},  // WREN before QOR
    {"QOR Finch", TQORModel::qmQOR1},  // QOR before FINCH
    {"TRV Finch 2000", TQORModel::qmTRV2},
    {"T R V", TQORModel::qmUnknown},
};

TEST(TQORModelHelper, FromStringBySubstringInFixedOrder) {
  for (const TParseCase& C : kParseCases) {
    // The quotes make leading and trailing blanks visible in a failure message.
    EXPECT_EQ(TQORModelHelper::FromString(C.Text), C.Model) << '"' << C.Text << '"';
  }
}

}  // namespace
