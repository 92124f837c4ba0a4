// The fixed-column number readers give atof's and atoi's values, bit for bit,
// on both sides of every boundary of their direct path.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "pdb_fields.h"

namespace {

// Compares pdbCoordinate and pdbResidueNumber with atof and atoi on fixed-width text, eight
// characters for a coordinate and four for a residue number. Each field is copied into a
// std::string, whose terminator stops the C functions at the field's width. Floats are compared by
// their bits, since == would let -0.0 pass for 0.0 and would reject two identical NaNs.
uint32_t bitsOf(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

float atofOf(const std::string& field) { return static_cast<float>(std::atof(field.c_str())); }

TEST(PdbFields, CoordinatesAreAtofsOnEveryBoundary) {
  const char* const fields[] = {
      "  12.345", " -12.345", "-999.999", "9999.999", "   0.000", "  -0.000", "   0.001", "  -0.001",
      "1234.567", "-1234.56", "  12.3  ", "    12.5", "   -1.25", "    -0.5",  // 1 and 2 decimals
      "  12.3456", "12.34567", "1.234567",                                      // more than 3 decimals
      "      12", "     -12", "     12.", "     .25", "    -.25", "       -",  // no decimals, no digits
      "        ", "   -    ", "  1 .000", "  +1.000", " \t1.000", "1e5     ", " 1.5e+38", "99999999",
      "1.5e+39 ", "   nan  ", "  -inf  ", "--1.000 ", "  1.2.3 ", " 0x1p3  ", "\000  1.000"};
  for (const char* text : fields) {
    // The explicit length keeps the last entry whole although it begins with a NUL byte; atof sees
    // an empty string there and gives 0.
    std::string field(text, 8);
    SCOPED_TRACE("[" + field + "]");
    EXPECT_EQ(bitsOf(pdbCoordinate(field.data())), bitsOf(atofOf(field)));
  }
}

TEST(PdbFields, RandomCoordinatesAreAtofs) {
  std::mt19937 random(7);
  char text[16];
  for (int k = 0; k < 200000; ++k) {
    const int decimals = static_cast<int>(random() % 4);
    const double value = (static_cast<double>(random() % 20000000) - 10000000.0) / 1000.0;
    std::snprintf(text, sizeof text, "%8.*f", decimals, value);
    // The 8 in the format is only a minimum: -1234.567 prints nine characters, and the cut leaves
    // "-1234.56".
    const std::string field(text, 8);
    ASSERT_EQ(bitsOf(pdbCoordinate(field.data())), bitsOf(atofOf(field))) << "[" << field << "]";
  }
}

TEST(PdbFields, ResidueNumbersAreAtois) {
  const char* const fields[] = {"   1", "  -1", "9999", "-999", "   0", "  -0", "  12", "12  ",
                                " 1 2", "    ", "   -", "  +5", " \t 5", "A123", "-12A", "0012"};
  for (const char* text : fields) {
    const std::string field(text, 4);
    SCOPED_TRACE("[" + field + "]");
    EXPECT_EQ(pdbResidueNumber(field.data()), std::atoi(field.c_str()));
  }
}

}  // namespace
