// The PDB reader's column rules on small PDB texts.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "pairwise_test_support.h"
#include "pdb_text.h"
#include "residue_letters.h"
#include "structure_file.h"

namespace {

// Runs small PDB texts through readPdbText and compares the residues, x coordinates and messages
// that come out. A table of cases covers the record and column rules, each case being one
// parameterized test. Most coordinates along x are unlike each other within a case, so the list of
// x values tells which records were accepted. Separate tests cover number parsing, the residue
// letters and a file with several models.
struct ReadResult {
  StructureChain chain;
  std::string messages;
};

// The default chain of the text, and the reader's messages.
ReadResult read(const std::string& text) {
  ChainsFound found;
  std::string reason;
  EXPECT_TRUE(readPdbText(text, ChainRequest(), found, reason)) << reason;
  ReadResult result;
  // When no chain is found the result keeps a default chain, which is what the case with TER on
  // its first line expects: no residues and no points.
  if (!found.chains.empty()) result.chain = found.chains.front();
  result.messages = found.messages;
  return result;
}

// Every part gets its own newline, so a case that needs an unterminated last line must append that
// text after the call.
std::string lines(std::initializer_list<std::string> parts) {
  std::string text;
  for (const std::string& part : parts) text += part + "\n";
  return text;
}

struct ReaderCase {
  const char* name;
  std::string text;
  std::string residues;
  std::vector<float> xs;  // x of every accepted residue
  std::string messages;
};

std::vector<ReaderCase> readerCases() {
  // The x values 1, 2 and 3 match the residue numbers, so a wrongly kept or dropped record shows
  // up in the expected list.
  const std::string ca1 = caLine("ALA", 1, 1, 0, 0), ca2 = caLine("GLY", 2, 2, 0, 0), ca3 = caLine("SER", 3, 3, 0, 0);
  // Its x of 7 marks it in the cases on line length: cut to 55 characters it is skipped, while 56
  // characters, or 55 and a carriage return, give residue K at x = 7.
  const std::string fullCa = caLine("LYS", 7, 7, 0, 0);
  return {
      {"ter_first_line", lines({"TER", ca1, ca2}), "", {}, ""},
      {"ter_prefix_stops", lines({ca1, "TERMINUS", ca2}), "A", {1}, ""},
      {"short_ter_after_chain", lines({ca1, ca2, "TER", ca3}), "AG", {1, 2}, ""},
      {"alternate_locations",
       lines({pdbLine("ATOM", " CA ", "ALA", 1, 1, 0, 0, 'A'), pdbLine("ATOM", " CA ", "ALA", 1, 9, 0, 0, 'B'), ca2}),
       "AG",
       {1, 2},
       ""},
      {"insertion_code_starts_a_residue",
       lines({pdbLine("ATOM", " CA ", "ALA", 52, 1, 0, 0), pdbLine("ATOM", " CA ", "GLY", 52, 2, 0, 0, ' ', 'A'),
              pdbLine("ATOM", " CA ", "SER", 53, 3, 0, 0)}),
       "AGS",
       {1, 2, 3},
       ""},
      {"two_chains_without_ter",
       lines({ca1, ca2, pdbLine("ATOM", " CA ", "SER", 2, 3, 0, 0, ' ', ' ', 'B'),
              pdbLine("ATOM", " CA ", "LYS", 3, 4, 0, 0, ' ', ' ', 'B')}),
       "AG",
       {1, 2},
       ""},
      {"two_chains_with_ter",
       lines({ca1, ca2, "TER", pdbLine("ATOM", " CA ", "SER", 5, 3, 0, 0, ' ', ' ', 'B')}),
       "AG",
       {1, 2},
       ""},
      {"number_compared_with_last_only", lines({ca1, ca2, caLine("SER", 1, 3, 0, 0)}), "AGS", {1, 2, 3}, ""},
      {"calcium_ion_ignored", lines({ca1, pdbLine("HETATM", "CA  ", " CA", 2, 5, 0, 0), ca3}), "AS", {1, 3}, ""},
      {"hetatm_modified_residue",
       lines({ca1, pdbLine("HETATM", " CA ", "MSE", 2, 2, 0, 0), pdbLine("HETATM", " CA ", "HYP", 3, 3, 0, 0)}),
       "AMX",
       {1, 2, 3},
       "error : HYP\n"},
      {"other_atoms_and_records",
       lines({"HEADER    SOMETHING", "MODEL        1", pdbLine("ATOM", " N  ", "ALA", 1, 8, 0, 0), ca1,
              "ANISOU    2  CA  ALA A   1      617    561    617    -68    -74    -23       C  ",
              pdbLine("ATOM", " CB ", "ALA", 1, 8, 0, 0), ca2}),
       "AG",
       {1, 2},
       ""},
      {"line_of_55_characters_skipped", lines({fullCa.substr(0, 55), ca2}), "G", {2}, ""},
      {"line_of_56_characters_read", lines({fullCa.substr(0, 56), ca2}), "KG", {7, 2}, ""},
      {"carriage_return_counts", lines({fullCa.substr(0, 55) + "\r", fullCa.substr(0, 54), ca2}), "KG", {7, 2}, ""},
      {"last_line_without_newline", lines({ca1}) + ca2, "AG", {1, 2}, ""},
      {"unknown_names",
       lines({caLine("ala", 1, 1, 0, 0), caLine("UNK", 2, 2, 0, 0), caLine("ABC", 3, 3, 0, 0)}),
       "XXX",
       {1, 2, 3},
       "error : ala\nerror : ABC\n"},
  };
}

class ReaderCases : public testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderCases, AcceptsExactlyTheExpectedRecords) {
  const ReaderCase& c = GetParam();
  const ReadResult result = read(c.text);
  EXPECT_EQ(result.chain.residues, c.residues);
  // The sizes must agree before the loop, because it indexes the points by the positions of the
  // expected values.
  ASSERT_EQ(result.chain.points.size(), c.xs.size());
  for (size_t k = 0; k < c.xs.size(); ++k) EXPECT_EQ(result.chain.points[k].x, c.xs[k]) << "residue " << k;
  EXPECT_EQ(result.messages, c.messages);
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Records, ReaderCases, testing::ValuesIn(readerCases()),
                         [](const testing::TestParamInfo<ReaderCase>& info) { return info.param.name; });

TEST(Reader, ParsesCoordinateFieldsLikeAtof) {
  // Fields run into each other without blanks; garbage parses as 0.
  std::string line = caLine("ALA", 1, 0, 0, 0);
  // From offset 30 come three fields of eight characters: "-123.456", " 1234.56" and "    abc ".
  // The replacement is also 24 long, so the columns behind it stay in place.
  line.replace(30, 24, "-123.456 1234.56    abc ");
  const ReadResult result = read(line + "\n");
  ASSERT_EQ(result.chain.points.size(), 1u);
  EXPECT_EQ(result.chain.points[0].x, -123.456f);
  EXPECT_EQ(result.chain.points[0].y, 1234.56f);
  EXPECT_EQ(result.chain.points[0].z, 0.0f);
}

TEST(Reader, LetterTableHasAllTwentySevenNames) {
  const char* names[] = {"ALA", "ARG", "ASN", "ASP", "CYS", "GLN", "GLU", "GLY", "HIS", "ILE", "LEU", "LYS", "MET", "MSE",
                         "PHE", "PRO", "SER", "THR", "TRP", "TYR", "VAL", "ASX", "GLX", "XLE", "SEC", "PYL", "UNK"};
  // The letters stand in the order of the names above, so both lists must change together; MET and
  // MSE both give M, hence the double M.
  const std::string letters = "ARNDCQEGHILKMMFPSTWYVBZJUOX";
  for (size_t k = 0; k < letters.size(); ++k) EXPECT_EQ(letterOfResidue(names[k]), letters[k]) << names[k];
}

TEST(Reader, MultiModelFileGivesTheFirstModelsFirstChain) {
  const StructureRead read = readStructureFile(QEL_SOURCE_DIR "/../shared/pdb/1ni7.pdb");
  // Only a file that cannot be opened skips the test; any other read error goes on to the
  // assertions below.
  if (read.error == StructureError::CannotOpen) GTEST_SKIP() << "1ni7 not available";
  ASSERT_EQ(read.chains.size(), 1u);
  EXPECT_EQ(read.chains[0].points.size(), 149u);
}

}  // namespace
