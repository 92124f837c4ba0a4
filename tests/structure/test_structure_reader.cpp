// The structure reader on real fixtures, checked against gemmi's own reading,
// against what the first releases' column rules read, and on a
// ribosome-sized file.
#include <gemmi/pdb.hpp>

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "file_text.h"
#include "pdb_text.h"
#include "residue_letters.h"
#include "structure_argument.h"
#include "structure_file.h"
#include "tool_test_support.h"
#include "two_letter_chains.h"

namespace {

// Reads small structure fixtures through readStructureFile, readStructureText and
// parseStructureArgument and compares the resulting chains with three references: gemmi's PDB
// reading, hand-written letters and numbers, and the result of another route to the same text. The
// helpers up front turn a reading into a list of StructureChain and compare two such lists bit for
// bit, so a test mostly prepares a file and names its reference. Edited and generated inputs live
// in a TempDir of their own test, so tests share no state beyond the constant paths. The later
// tests feed damaged, oversized, compressed and very large text, where the error code and the
// exact wording of the reason are part of what is checked.
const std::string kData = QEL_SOURCE_DIR "/tests/structure/data/";

// gemmi's reading of PDB text: the first chain of each name in the first
// model that has residues with a carbon named CA, of those residues the
// polymer ones, one per number and insertion code. (Its mmCIF parser is left
// to the reader itself: the mmCIF fixtures are gemmi's own conversions of the
// PDB ones, or the archive's files with counts read once by gemmi.)
std::vector<StructureChain> gemmiChains(const std::string& path, size_t model = 0) {
  // The model argument is a zero-based index into gemmi's list, so MODEL 2 of a file is index 1;
  // at() throws when the file has fewer models.
  const gemmi::Structure st = gemmi::read_pdb_file(path);
  std::vector<StructureChain> chains;
  for (const gemmi::Chain& source : st.models.at(model).chains) {
    bool named = false;
    // Looks at the chains kept so far, not at every chain passed. A first run of a name without
    // C-alphas is not kept, so a later run of the same name can still supply the chain.
    for (const StructureChain& c : chains) named = named || c.chain == source.name;
    if (named) continue;
    StructureChain chain;
    chain.chain = source.name;
    for (const gemmi::Residue& r : source.residues) {
      // Drops what gemmi has marked as water or ligand. Residues of unknown type stay in, since
      // gemmi cannot classify every residue of a PDB file.
      if (r.entity_type == gemmi::EntityType::Water || r.entity_type == gemmi::EntityType::NonPolymer) continue;
      // The '*' accepts any alternate location and yields the first one listed. Asking for the
      // element carbon keeps out a calcium ion, whose atom is also named CA.
      const gemmi::Atom* ca = r.find_atom("CA", '*', gemmi::El::C);
      if (!ca) continue;
      // Compares with the last kept residue, so two residues listed in a row at one position count
      // once, the first winning. 52 followed by 52A differs in the insertion code and gives two
      // entries.
      if (!chain.ids.empty() && chain.ids.back().number == *r.seqid.num && chain.ids.back().insertion == r.seqid.icode)
        continue;
      // gemmi holds doubles. The narrowing to float has to round as the reader's does, because
      // expectSameChains compares the bytes of the points.
      chain.points.push_back(_point{float(ca->pos.x), float(ca->pos.y), float(ca->pos.z)});
      chain.residues.push_back(letterOfResidue(r.name));
      chain.ids.push_back(ResidueId{*r.seqid.num, r.seqid.icode});
    }
    if (!chain.points.empty()) chains.push_back(std::move(chain));
  }
  return chains;
}

// Writes numbers with their insertion codes, a blank code being left out: 52, 52A and 53 become
// "52 52A 53 ". The space after the last number stays, so expected strings must end in one too.
std::string idsOf(const StructureChain& chain) {
  std::string text;
  for (const ResidueId& id : chain.ids) text += std::to_string(id.number) + (id.insertion == ' ' ? "" : std::string(1, id.insertion)) + " ";
  return text;
}

// A failed ASSERT here returns from this helper and not from the test that called it; the caller
// runs on with the failure recorded.
void expectSameChains(const std::vector<StructureChain>& actual, const std::vector<StructureChain>& expected) {
  // Must stop on a difference, since the loop indexes both lists by the expected count.
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t c = 0; c < expected.size(); ++c) {
    SCOPED_TRACE("chain " + expected[c].chain);
    EXPECT_EQ(actual[c].chain, expected[c].chain);
    EXPECT_EQ(actual[c].residues, expected[c].residues);
    EXPECT_EQ(idsOf(actual[c]), idsOf(expected[c]));
    // Guards the memcmp below, which reads as many bytes from the actual points as the expected
    // ones have.
    ASSERT_EQ(actual[c].points.size(), expected[c].points.size());
    // Exact equality of the bits, with no tolerance: a coordinate that is off by the last place
    // fails, and so would 0.0 against -0.0.
    EXPECT_EQ(0, std::memcmp(actual[c].points.data(), expected[c].points.data(),
                             expected[c].points.size() * sizeof(_point)));
  }
}

StructureRead readAll(const std::string& path) {
  ChainRequest all;
  all.kind = ChainRequest::All;
  return readStructureFile(path, all);
}

// Each fixture with the chains a reader must find: name, residues, numbers.
struct FixtureCase {
  // File name without its extension; the test tries both .pdb and .cif. It also becomes the name
  // of the test, so it may hold only letters, digits and underscores and must be unique.
  const char* file;
  std::vector<std::vector<std::string>> chains;  // {name, letters, numbers}
};

// Chains are listed in file order. The first entry is what a request without a chain must give,
// and the last one is what the test asks for by name.
std::vector<FixtureCase> fixtureCases() {
  // Twelve letters for twelve numbers. The gaps, as from 53 to 82, and the runs 82, 82A, 82B, 82C
  // show that neither the number alone nor its step marks a new residue.
  const std::vector<std::string> fab = {"H", "ISPGLNSLTYVD", "51 52 52A 53 82 82A 82B 82C 83 97 100B 101 "};
  return {
      {"hemoglobin_2hhb", {{"A", "VLS", "1 2 3 "}, {"B", "VHL", "1 2 3 "}}},
      {"ubiquitin_nmr_1d3z", {{"A", "MQI", "1 2 3 "}}},
      {"fab_1a0q", {{"L", "IE", "2 3 "}, fab}},
      {"lac_dna_1lcd", {{"A", "MKPV", "1 2 3 4 "}}},
      {"lac_dna_1lcd_archive", {{"A", "MKPV", "1 2 3 4 "}}},
      {"mse_1a8o", {{"A", "NWMT", "183 184 185 186 "}}},
      {"altloc_1fx2", {{"A", "DIESS", "906 907 908 909 910 "}}},
      {"insertions_4zhl_archive",
       {{"U", "RHRGGSVIDYPK", "36 37 37A 37B 37C 37D 38 60 60A 60B 60C 61 "}, {"P", "CPA", "1 2 3 "}}},
  };
}

// Carries the parameter for the TEST_P below. The plain TEST of the same suite name further down
// derives from testing::Test and gets no parameter.
class Fixtures : public testing::TestWithParam<FixtureCase> {};

TEST_P(Fixtures, ChainsAreGemmisAndTheExpectedOnes) {
  const FixtureCase& c = GetParam();
  for (const char* extension : {".pdb", ".cif"}) {
    const std::string path = kData + c.file + extension;
    // A fixture may exist in one format only, so a missing file is passed over and not reported.
    if (!fs::exists(path)) continue;
    SCOPED_TRACE(path);
    const StructureRead read = readAll(path);
    ASSERT_EQ(read.error, StructureError::None) << read.reason;
    EXPECT_EQ(read.cif, std::string(extension) == ".cif");
    const std::string pdbTwin = kData + c.file + ".pdb";
    // gemmi reads the PDB twin for the mmCIF file as well, which ties the two formats to one
    // reference. A fixture without a twin is held to the written table alone.
    if (fs::exists(pdbTwin)) expectSameChains(read.chains, gemmiChains(pdbTwin));
    ASSERT_EQ(read.chains.size(), c.chains.size());
    for (size_t k = 0; k < c.chains.size(); ++k) {
      EXPECT_EQ(read.chains[k].chain, c.chains[k][0]);
      EXPECT_EQ(read.chains[k].residues, c.chains[k][1]);
      EXPECT_EQ(idsOf(read.chains[k]), c.chains[k][2]);
    }
    // The default chain is the first with C-alphas; a named one is that one.
    const StructureRead first = readStructureFile(path);
    // Must hold before read.chains[0] is compared: a request without a chain gives one chain, even
    // where the file has several.
    ASSERT_EQ(first.chains.size(), 1u);
    expectSameChains(first.chains, {read.chains[0]});
    ChainRequest last;
    last.kind = ChainRequest::Named;
    // Takes the last chain, so that in a file of several chains the named request cannot pass by
    // returning the default one.
    last.name = c.chains.back()[0];
    const StructureRead named = readStructureFile(path, last);
    ASSERT_EQ(named.chains.size(), 1u) << named.reason;
    expectSameChains(named.chains, {read.chains.back()});
  }
}

INSTANTIATE_TEST_SUITE_P(Real, Fixtures, testing::ValuesIn(fixtureCases()),
                         [](const testing::TestParamInfo<FixtureCase>& info) { return std::string(info.param.file); });

// Index 2 is residue 908, after 906 and 907. Both locations belong to that one residue, so the x
// value is what tells which of them was kept.
TEST(Fixtures, AlternateLocationKeepsTheFirstListed) {
  const StructureRead read = readStructureFile(kData + "altloc_1fx2.pdb");
  ASSERT_EQ(read.chains.size(), 1u);
  EXPECT_EQ(read.chains[0].points[2].x, 30.398f);  // location A; B is at 30.184
}

// Drops lines that begin with TER and ends each remaining line with a newline, whether or not the
// input's last line had one. Without these records, chain ends must be found from the chain names
// and ENDMDL.
std::string withoutTer(const std::string& text) {
  std::istringstream in(text);
  std::string out;
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, 3, "TER") != 0) out += line + "\n";
  return out;
}

// Index 21 is column 22, the chain letter of a PDB line; the size test keeps shorter lines from
// being indexed past their end. HETATM, TER and MODEL lines are dropped along with the other
// chains.
std::string onlyChain(const std::string& text, char chain) {
  std::istringstream in(text);
  std::string out;
  for (std::string line; std::getline(in, line);)
    if (line.size() > 21 && line[21] == chain && line.compare(0, 4, "ATOM") == 0) out += line + "\n";
  return out;
}

// Each mend changes what the first releases' rules read of the same text
// (oldCount C-alphas); files without "TER" records are what many modelling
// programs write.
struct MendCase {
  // One edit of a fixture and what must now be read from it. The label names the rule under test
  // and appears in the trace of a failure.
  const char* label;
  const char* file;
  // A plain function pointer, so a lambda given here must not capture anything.
  std::string (*edit)(const std::string&);
  const char* chain;  // "" for the default chain
  // In the insertion case chain H has 12 residues but 8 different numbers (51, 52, 53, 82, 83, 97,
  // 100, 101), hence 8. In the ensemble it is 6, three residues in each of two models run
  // together.
  size_t oldCount;
  std::string residues;
};

TEST(Mends, EachChangesTheChainOfARealFile) {
  const MendCase cases[] = {
      {"models end at ENDMDL", "ubiquitin_nmr_1d3z", withoutTer, "", 6, "MQI"},
      {"chains end at a change of name; heme atoms CAA-CAD are no C-alphas", "hemoglobin_2hhb", withoutTer, "", 6,
       "VLS"},
      {"a change of name ends a chain", "fab_1a0q", withoutTer, "", 10, "IE"},
      {"insertion codes start residues", "fab_1a0q", [](const std::string& t) { return onlyChain(t, 'H'); }, "H", 8,
       "ISPGLNSLTYVD"},
      {"chains without C-alphas before the protein are passed over", "lac_dna_1lcd",
       [](const std::string& t) { return t; }, "", 0, "MKPV"},
  };
  for (const MendCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string text = c.edit(readFile(kData + c.file + ".pdb"));
    writeFile(dir / "edited.pdb", text);
    // An empty chain adds no colon at all and so asks for the default chain. Appending ":" alone
    // would ask for the chain with the blank name.
    const StructureSource source = parseStructureArgument(dir / "edited.pdb" + (*c.chain ? ":" + std::string(c.chain) : ""));
    const StructureRead read = readStructureFile(source.path, source.request);
    ASSERT_EQ(read.chains.size(), 1u) << read.reason;
    EXPECT_EQ(read.chains[0].residues, c.residues);
    // Keeps the case meaningful: if both rule sets gave the same count, the file would no longer
    // show the difference the label describes.
    EXPECT_NE(read.chains[0].points.size(), c.oldCount);
  }
}

// Column 21 is part of the chain name when it is not blank, as gemmi reads
// it: "XA" and "A" are two chains, each found by its own name.
TEST(ChainNames, ColumnTwentyOneIsPartOfTheName) {
  TempDir dir;
  // The two source files supply the expected letters. In the generated file the run with the
  // varied column 21 must match 1sp1, and the run named "A" must match 1sp2.
  const StructureChain sp1 = readStructureFile(std::string(QEL_EXAMPLES_DIR) + "/1sp1.pdb").chains.at(0);
  const StructureChain sp2 = readStructureFile(std::string(QEL_EXAMPLES_DIR) + "/1sp2.pdb").chains.at(0);
  ASSERT_EQ(sp1.chain, "A");
  // With a blank column 21 both runs are called "A", so that case expects one chain holding the
  // first run. The other two cases expect two chains.
  const struct {
    char column21;
    const char* first;  // the name of 1sp1's chain
  } cases[] = {{'X', "XA"}, {'7', "7A"}, {' ', "A"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    writeFile(dir / "two.pdb", twoLetterChainText(c.column21));
    const StructureRead all = readAll(dir / "two.pdb");
    expectSameChains(all.chains, gemmiChains(dir / "two.pdb"));
    ChainRequest named;
    named.kind = ChainRequest::Named;
    named.name = c.first;
    const StructureRead first = readStructureFile(dir / "two.pdb", named);
    ASSERT_EQ(first.chains.size(), 1u) << first.reason;
    EXPECT_EQ(first.chains[0].residues, sp1.residues);
    if (c.column21 == ' ') {
      ASSERT_EQ(all.chains.size(), 1u);  // one name: the later run is not read
      continue;
    }
    ASSERT_EQ(all.chains.size(), 2u);
    EXPECT_EQ(all.chains[0].chain, c.first);
    EXPECT_EQ(all.chains[1].chain, "A");
    named.name = "A";
    const StructureRead second = readStructureFile(dir / "two.pdb", named);
    ASSERT_EQ(second.chains.size(), 1u) << second.reason;
    EXPECT_EQ(second.chains[0].residues, sp2.residues);
    // Half of the name "XA" must not match. For the '7' case the message lists "7A, A", the chains
    // in file order.
    named.name = "X";
    EXPECT_EQ(readStructureFile(dir / "two.pdb", named).reason,
              "no chain X; chains with C-alpha atoms: " + std::string(c.first) + ", A");
  }
  // Column 21 alone names the chain when column 22 is blank.
  std::string text = twoLetterChainText('Q');
  // The search stops on the newline before ATOM, so at + 1 is the start of the line and the
  // offsets 20 and 21 are columns 21 and 22. The increment steps off that newline, otherwise the
  // same line would be found forever.
  for (size_t at = 0; (at = text.find("\nATOM", at)) != std::string::npos; ++at)
    if (text[at + 1 + 20] == 'Q') text[at + 1 + 21] = ' ';
  // The first line has no newline before it, so the loop above cannot reach it and its column 22
  // is blanked by hand.
  text[21] = ' ';
  writeFile(dir / "column21.pdb", text);
  const StructureRead q = readAll(dir / "column21.pdb");
  ASSERT_EQ(q.chains.size(), 2u);
  EXPECT_EQ(q.chains[0].chain, "Q");
  expectSameChains(q.chains, gemmiChains(dir / "column21.pdb"));
}

TEST(Arguments, PathAndChainSplitAtTheLastColonUnlessTheWholeNamesAFile) {
  TempDir dir;
  // The files must really exist, because the split depends on them: "odd:B" is taken whole since
  // it names a file, and "x.pdb:A:2" gives model 2 since x.pdb is one.
  writeFile(dir / "odd:B", "x");
  writeFile(dir / "x.pdb", "x");
  fs::create_directory(dir.path / "d:1");
  struct Case {
    std::string argument, path;
    ChainRequest::Kind kind;
    std::string chain;
    // Stays 0 where the argument names no model; models count from 1, so 0 cannot be mistaken for
    // one. In "absent.pdb:A:2" no file backs the three-part reading, so the split falls at the
    // last colon and 2 becomes the chain name.
    uint32_t model = 0;
  } cases[] = {
      {dir / "odd:B", dir / "odd:B", ChainRequest::First, ""},       // an existing file, read whole
      {dir / "odd:B:C", dir / "odd:B", ChainRequest::Named, "C"},    // its chain C
      {"1abc.cif.gz:B", "1abc.cif.gz", ChainRequest::Named, "B"},
      {"1abc.cif:AAA", "1abc.cif", ChainRequest::Named, "AAA"},      // mmCIF names may be longer
      {"1abc.pdb:", "1abc.pdb", ChainRequest::Named, ""},            // the blank chain name
      {"1abc.pdb", "1abc.pdb", ChainRequest::First, ""},
      {dir / "d:1/x.pdb", dir / "d:1/x.pdb", ChainRequest::First, ""},  // a ':' in a directory name
      {dir / "x.pdb:A:2", dir / "x.pdb", ChainRequest::Named, "A", 2},  // PATH:CHAIN:MODEL
      {dir / "x.pdb::12", dir / "x.pdb", ChainRequest::Named, "", 12},
      {dir / "odd:B:2", dir / "odd:B", ChainRequest::Named, "2"},       // odd:B is a file: chain 2 of it
      {dir / "x.pdb:A:0", dir / "x.pdb:A", ChainRequest::Named, "0"},   // no model 0
      {dir / "absent.pdb:A:2", dir / "absent.pdb:A", ChainRequest::Named, "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    const StructureSource source = parseStructureArgument(c.argument);
    EXPECT_EQ(source.path, c.path);
    EXPECT_EQ(source.request.kind, c.kind);
    EXPECT_EQ(source.request.name, c.chain);
    EXPECT_EQ(source.request.model, c.model);
  }
  // The way back: joins a path and a chain into the form parseStructureArgument takes apart.
  EXPECT_EQ(structureArgument("a.cif", "B"), "a.cif:B");
}

// PATH:CHAIN:MODEL reads a chain of another model of an NMR ensemble, in
// either format; a file without MODEL records is model 1.
TEST(Models, AChainOfAnyModelIsRead) {
  for (const char* file : {"ubiquitin_nmr_1d3z.pdb", "ubiquitin_nmr_1d3z.cif"}) {
    SCOPED_TRACE(file);
    const std::string path = kData + file;
    const StructureSource second = parseStructureArgument(path + ":A:2");
    const StructureRead read = readStructureFile(second.path, second.request);
    ASSERT_EQ(read.error, StructureError::None) << read.reason;
    // Index 1 is the second model. The PDB file is the reference for the mmCIF pass too.
    expectSameChains(read.chains, gemmiChains(kData + "ubiquitin_nmr_1d3z.pdb", 1));
    const StructureSource first = parseStructureArgument(path + ":A:1");
    expectSameChains(readStructureFile(first.path, first.request).chains, readStructureFile(path).chains);
    // Shows that the two models differ in the first point. If they did not, a reader that ignored
    // the model number would pass the comparison above.
    EXPECT_NE(read.chains[0].points[0].x, readStructureFile(path).chains[0].points[0].x);
    const StructureSource third = parseStructureArgument(path + ":A:3");
    const StructureRead none = readStructureFile(third.path, third.request);
    // A missing model shares the error code of a missing chain; the reason tells them apart. Its
    // count takes the singular for one model, as the last check of this test expects.
    EXPECT_EQ(none.error, StructureError::NoSuchChain);
    EXPECT_EQ(none.reason, "no model 3 (the file has 2 models)");
  }
  const std::string single = std::string(QEL_EXAMPLES_DIR) + "/1sp1.pdb";
  ChainRequest model;
  // Sets the model and leaves the kind as constructed, so the number is tried apart from any chain
  // name.
  model.model = 1;
  expectSameChains(readStructureFile(single, model).chains, readStructureFile(single).chains);
  model.model = 2;
  EXPECT_EQ(readStructureFile(single, model).reason, "no model 2 (the file has 1 model)");
}

TEST(Errors, UnknownChainNamesTheChainsThereAre) {
  struct Case {
    // Two wordings are told apart: a name that does not occur, and a chain that is there but has
    // no C-alphas. An empty name is shown as \"\" so that the sentence stays readable.
    std::string file, chain, reason;
  } cases[] = {
      {"fab_1a0q.pdb", "Q", "no chain Q; chains with C-alpha atoms: L, H"},
      {"fab_1a0q.cif", "Q", "no chain Q; chains with C-alpha atoms: L, H"},
      {"lac_dna_1lcd.pdb", "B", "chain B has no C-alpha atoms; chains with C-alpha atoms: A"},
      {"lac_dna_1lcd_archive.cif", "C", "chain C has no C-alpha atoms; chains with C-alpha atoms: A"},
      {"altloc_1fx2.pdb", "", "chain \"\" has no C-alpha atoms; chains with C-alpha atoms: A"},
  };
  for (const Case& c : cases) {
    ChainRequest request;
    request.kind = ChainRequest::Named;
    request.name = c.chain;
    const StructureRead read = readStructureFile(kData + c.file, request);
    EXPECT_EQ(read.error, StructureError::NoSuchChain) << c.file;
    EXPECT_EQ(read.reason, c.reason);
    EXPECT_TRUE(read.chains.empty());
  }
}

TEST(Errors, DamagedOrForeignTextIsToldApart) {
  TempDir dir;
  const std::string cif = readFile(kData + "fab_1a0q.cif");
  // The +5 keeps "_atom" of the tag and cuts the rest, so the loop breaks off in mid-name. The
  // unclosed quote then makes the text impossible to parse.
  writeFile(dir / "cut.cif", cif.substr(0, cif.find("_atom_site.id") + 5) + "\n'open quote\n");
  writeFile(dir / "readme.txt", "Structures of the lab, see below.\n");
  writeFile(dir / "empty.pdb", "");
  writeFile(dir / "blocks.cif", "data_a\n_cell.length_a 10\n");
  // Five columns and five values, so this is well-formed mmCIF. It is still BadFormat, because the
  // atom table lacks columns such as the chain name and residue number.
  writeFile(dir / "short.cif", "data_a\nloop_\n_atom_site.id\n_atom_site.label_atom_id\n_atom_site.Cartn_x\n"
                               "_atom_site.Cartn_y\n_atom_site.Cartn_z\n1 CA 1 2 3\n");
  // One byte over the longest line accepted, with no newline, which is how binary data is told
  // from text.
  writeFile(dir / "binary.dat", std::string(kMaxPdbLineLength + 1, '\x01'));
  // Text without atoms is no error, just no chain, and not a structure file.
  struct Case {
    const char* file;
    StructureError error;
  } cases[] = {
      {"cut.cif", StructureError::BadFormat},    {"short.cif", StructureError::BadFormat},
      {"binary.dat", StructureError::Unreadable}, {"absent.cif", StructureError::CannotOpen},
      {"readme.txt", StructureError::None},      {"empty.pdb", StructureError::None},
      {"blocks.cif", StructureError::None},
  };
  for (const Case& c : cases) {
    const StructureRead read = readStructureFile(dir / c.file);
    EXPECT_EQ(read.error, c.error) << c.file << ": " << read.reason;
    EXPECT_FALSE(read.structure) << c.file;
    EXPECT_TRUE(read.chains.empty()) << c.file;
    // A reason comes with an error and never without one, so the plain text and empty files must
    // leave it empty.
    EXPECT_EQ(read.reason.empty(), c.error == StructureError::None) << c.file;
    // Reasons must stay on one line, even where the parser's own message might span several.
    EXPECT_EQ(read.reason.find('\n'), std::string::npos) << c.file;
  }
  // The counterpart of the false values above: a real fixture does count as a structure file.
  EXPECT_TRUE(readStructureFile(kData + "lac_dna_1lcd.pdb").structure);
}

// A C-alpha line of chain, residue number and x field (8 columns).
std::string alphaLine(char chain, int number, const std::string& x) {
  // The x text is padded on the left to 8 characters but not cut, so a longer value would shift y
  // and z out of their columns. The longest ones used, such as "-10000.1", fill the field exactly.
  char line[96];
  std::snprintf(line, sizeof line, "ATOM  %5d  CA  ALA %c%4d    %8s%8.3f%8.3f  1.00  0.00           C\n", number,
                chain, number, x.c_str(), 2.0, 3.0);
  return line;
}

// A coordinate that is not finite or beyond 10^4 Å is refused when its chain
// is read, in either format and from memory; other chains still read.
TEST(Errors, CoordinatesNotFiniteOrOutOfRangeAreRefused) {
  TempDir dir;
  // The bound itself is allowed: 10000.00 reads and -10000.1 does not. 1.0e38 is finite and fits a
  // float, so it is the range check that must refuse it.
  struct Case {
    std::string x;
    bool refused;
  } cases[] = {{"nan", true},       {"inf", true},       {"-inf", true},     {"1.0e38", true},
               {"-10000.1", true},  {"10000.00", false}, {"-9999.99", false}, {"12.5", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    // The tested value sits in residue 2 between two good ones, which the reason must name. Chain
    // B is sound throughout and serves the named request at the end of the loop.
    const std::string pdb = alphaLine('A', 1, "1.0") + alphaLine('A', 2, c.x) + alphaLine('A', 3, "7.0") +
                            "TER\n" + alphaLine('B', 1, "1.0") + alphaLine('B', 2, "4.0");
    std::string cif = "data_t\nloop_\n_atom_site.group_PDB\n_atom_site.id\n_atom_site.type_symbol\n"
                      "_atom_site.label_atom_id\n_atom_site.label_alt_id\n_atom_site.label_comp_id\n"
                      "_atom_site.label_asym_id\n_atom_site.label_entity_id\n_atom_site.label_seq_id\n"
                      "_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n_atom_site.occupancy\n"
                      "_atom_site.B_iso_or_equiv\n_atom_site.auth_seq_id\n_atom_site.auth_asym_id\n";
    // Here too residue 2 carries the value. There is no chain B in this text, so the check that
    // other chains still read uses the PDB file.
    for (int k = 1; k <= 3; ++k)
      cif += "ATOM " + std::to_string(k) + " C CA . ALA A 1 " + std::to_string(k) + " " +
             (k == 2 ? c.x : "1.5") + " 2 3 1 0 " + std::to_string(k) + " A\n";
    writeFile(dir / "x.pdb", pdb);
    writeFile(dir / "x.cif", cif);
    for (const std::string& file : {std::string("x.pdb"), std::string("x.cif")}) {
      SCOPED_TRACE(file);
      const StructureRead first = readStructureFile(dir / file);
      const StructureRead memory = readStructureText(readFile(dir / file), "upload");
      for (const StructureRead* read : {&first, &memory}) {
        EXPECT_EQ(read->error, c.refused ? StructureError::Unreadable : StructureError::None) << read->reason;
        EXPECT_EQ(read->chains.empty(), c.refused);
        // (gemmi reads a value that is no number, such as inf, as nan.)
        const std::string shown = c.x == "1.0e38" ? "1e+38" : file == "x.cif" && c.x != "-10000.1" ? "nan" : c.x;
        if (c.refused) {
          EXPECT_EQ(read->reason, "residue 2 of chain A: C-alpha x = " + shown +
                                      "; coordinates must be finite and within 10000 Å of the origin");
        }
      }
    }
    ChainRequest named;
    named.kind = ChainRequest::Named;
    named.name = "B";
    // Chain B reads although chain A of the same file may hold a refused value. Asking for all
    // chains includes A and fails with it.
    EXPECT_EQ(readStructureFile(dir / "x.pdb", named).error, StructureError::None);
    EXPECT_EQ(readAll(dir / "x.pdb").error, c.refused ? StructureError::Unreadable : StructureError::None);
  }
}

// Only the first data block is parsed: 400,000 blocks after it cost nothing
// (they cost 38 s when every block was parsed), and text that is no block
// after its items is still a parse error.
TEST(Large, DataBlocksAfterTheFirstAreNotParsed) {
  TempDir dir;
  const std::string cif = readFile(kData + "fab_1a0q.cif");
  std::string blocks;
  for (int k = 0; k < 400000; ++k) blocks += "data_b" + std::to_string(k) + "\n_x.y " + std::to_string(k) + "\n";
  // The first block has no atoms, so this times the passing over of the other blocks. In after.cif
  // the first block is a complete structure, whose chains must come out unchanged.
  writeFile(dir / "many.cif", "data_a\n_x.y 1\n" + blocks);
  writeFile(dir / "after.cif", cif + blocks);
  writeFile(dir / "garbage.cif", "data_a\n_x.y 1\nstray\n" + blocks);
  // Started after the files are written, so that building and saving the blocks does not count
  // towards the limit.
  const auto start = std::chrono::steady_clock::now();
  const StructureRead many = readStructureFile(dir / "many.cif");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(many.error, StructureError::None) << many.reason;
  EXPECT_TRUE(many.cif);
  EXPECT_LT(seconds, 2.0);
  const StructureRead after = readAll(dir / "after.cif");
  ASSERT_EQ(after.error, StructureError::None) << after.reason;
  expectSameChains(after.chains, readAll(kData + "fab_1a0q.cif").chains);
  const StructureRead garbage = readStructureFile(dir / "garbage.cif");
  EXPECT_EQ(garbage.error, StructureError::BadFormat);
  EXPECT_EQ(garbage.reason, dir / "garbage.cif" + ":3: parse error");
}

TEST(Formats, GzipAndPlainOfEitherFormatReadAlike) {
  TempDir dir;
  for (const char* file : {"fab_1a0q.cif", "lac_dna_1lcd.pdb", "insertions_4zhl_archive.cif"}) {
    SCOPED_TRACE(file);
    const std::string text = readFile(kData + file);
    // The name says nothing: a gzip file named .pdb holding mmCIF is read as mmCIF.
    writeGzipFile(dir / "packed.pdb", text);
    const StructureRead plain = readAll(kData + file);
    const StructureRead packed = readAll(dir / "packed.pdb");
    ASSERT_EQ(packed.error, StructureError::None) << packed.reason;
    // The flag must follow the content: for two of the three files the packed name ends in .pdb
    // while the text is mmCIF.
    EXPECT_EQ(packed.cif, plain.cif);
    expectSameChains(packed.chains, plain.chains);
  }
}

// The bytes of a file in memory read as the file itself: every fixture and
// twin, gzip of several members, trailing bytes after a member, and errors.
TEST(Formats, BytesInMemoryReadAsTheirFile) {
  TempDir dir;
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  for (const char* name : {"altloc_1fx2.cif", "altloc_1fx2.pdb", "fab_1a0q.cif", "fab_1a0q.pdb",
                           "hemoglobin_2hhb.cif", "insertions_4zhl_archive.cif", "lac_dna_1lcd.pdb",
                           "lac_dna_1lcd_archive.cif", "mse_1a8o.pdb", "ubiquitin_nmr_1d3z.cif"})
    files.emplace_back(name, readFile(kData + name));
  for (const char* name : {"bpti.cif.gz", "1hpv.cif.gz", "3al1.cif.gz"})
    files.emplace_back(name, readFile(QEL_SOURCE_DIR "/tests/structure/twins/" + std::string(name)));
  const std::string fab = readFile(kData + "fab_1a0q.pdb");
  // The cut at byte 5000 need not fall at a line end, so the members must be joined with nothing
  // between them or a record could be broken.
  writeGzipFile(dir / "head.gz", fab.substr(0, 5000));
  writeGzipFile(dir / "tail.gz", fab.substr(5000));
  const std::string members = readFile(dir / "head.gz") + readFile(dir / "tail.gz");
  files.emplace_back("two members", members);
  files.emplace_back("trailing bytes", readFile(dir / "head.gz") + "not gzip");
  files.emplace_back("notes", "Structures of the lab.\n");
  files.emplace_back("empty", "");
  files.emplace_back("overlong line", std::string(kMaxPdbLineLength + 1, '\x01'));
  files.emplace_back("broken mmCIF", "data_a\n_entry.id 'open\n");
  ChainRequest named;
  named.kind = ChainRequest::Named;
  // Chain L is in the fab files. Where a file has no such chain, the same request compares the two
  // readers' errors and reasons.
  named.name = "L";
  ChainRequest all;
  all.kind = ChainRequest::All;
  for (const auto& [name, bytes] : files) {
    for (const ChainRequest& request : {ChainRequest(), named, all}) {
      SCOPED_TRACE(name + " request " + std::to_string(request.kind));
      writeFile(dir / "file", bytes);
      const StructureRead file = readStructureFile(dir / "file", request);
      // The path is passed as the name of the text, so that reasons quoting it, such as those of
      // parse errors, can be equal word for word.
      const StructureRead memory = readStructureText(bytes, dir / "file", request);
      EXPECT_EQ(memory.error, file.error) << memory.reason;
      EXPECT_EQ(memory.reason, file.reason);
      EXPECT_EQ(memory.cif, file.cif);
      EXPECT_EQ(memory.text, file.text);
      EXPECT_EQ(memory.structure, file.structure);
      EXPECT_EQ(memory.messages, file.messages);
      expectSameChains(memory.chains, file.chains);
    }
  }
  // The loop above only shows that both readers agree. This compares with the unsplit file, since
  // both could otherwise stop after the first member and still match.
  EXPECT_EQ(readStructureText(members, "m").chains.at(0).points.size(),
            readStructureFile(kData + "fab_1a0q.pdb").chains.at(0).points.size());
  // Damaged gzip: unreadable, saying so (the file reader's words differ).
  const std::string twin = readFile(QEL_SOURCE_DIR "/tests/structure/twins/bpti.cif.gz");
  // Three kinds of damage: a file cut in half, a true beginning followed by filler, and the two
  // bytes that mark gzip with nothing behind them.
  for (const std::string& bytes : {twin.substr(0, twin.size() / 2), twin.substr(0, 12) + std::string(200, 'x'),
                                   std::string("\x1f\x8b", 2)}) {
    const StructureRead memory = readStructureText(bytes, "upload");
    EXPECT_EQ(memory.error, StructureError::Unreadable);
    EXPECT_NE(memory.reason.find("damaged or truncated gzip data ("), std::string::npos) << memory.reason;
    EXPECT_FALSE(memory.text);
  }
}

// An upload whose text would pass its limit is refused by the limit, plain
// or gzip (a bomb of 64 MiB of text from 64 KiB is refused without keeping
// it), and text at the limit reads.
TEST(Formats, TextBeyondTheLimitOfAnUploadIsRefused) {
  TempDir dir;
  const std::string pdb = readFile(kData + "fab_1a0q.pdb");
  writeGzipFile(dir / "fab.gz", pdb);
  // 64 MiB of spaces behind a valid structure. They pack to under 1 MiB, as checked below, so the
  // size of the upload says little about the size of its text.
  writeGzipFile(dir / "bomb.gz", pdb + std::string(size_t{64} << 20, ' '));
  const std::string packed = readFile(dir / "fab.gz"), bomb = readFile(dir / "bomb.gz");
  EXPECT_LT(bomb.size(), size_t{1} << 20);
  struct Case {
    const std::string* bytes;
    // Counts bytes of text after unpacking. A limit equal to the text's size passes and one byte
    // less refuses, for the plain and the packed form alike.
    size_t limit;
    std::string reason;
  } cases[] = {
      {&pdb, pdb.size(), ""},
      {&packed, pdb.size(), ""},
      {&pdb, pdb.size() - 1, "more than " + std::to_string(pdb.size() - 1) + " bytes of text: not a structure file"},
      {&packed, pdb.size() - 1, "more than " + std::to_string(pdb.size() - 1) + " bytes of text: not a structure file"},
      {&bomb, size_t{4} << 20, "more than 4 MiB of text: not a structure file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.limit));
    const StructureRead read = readStructureText(*c.bytes, "upload", ChainRequest(), c.limit);
    EXPECT_EQ(read.reason, c.reason);
    EXPECT_EQ(read.error, c.reason.empty() ? StructureError::None : StructureError::Unreadable);
    EXPECT_EQ(read.chains.empty(), !c.reason.empty());
  }
}

// Both forms of readFileText give the same text, error and reason.
TEST(Formats, FileTextReadsAsTheStringReader) {
  TempDir dir;
  const std::string fab = readFile(kData + "fab_1a0q.pdb");
  writeFile(dir / "plain.pdb", fab);
  writeGzipFile(dir / "packed.pdb", fab);
  writeFile(dir / "empty.pdb", "");
  writeFile(dir / "one", "x");
  // The first 40 bytes of a gzip file: recognised as gzip but ending in the middle of its data.
  writeFile(dir / "cut.gz", readFile(dir / "packed.pdb").substr(0, 40));
  // Besides good files this covers an empty one, a single byte, damaged gzip, a missing path and a
  // directory, so the failing routes of both forms are compared as well.
  for (const std::string& path : {dir / "plain.pdb", dir / "packed.pdb", dir / "empty.pdb", dir / "one",
                                  dir / "cut.gz", dir / "absent", dir.path.string()}) {
    SCOPED_TRACE(path);
    std::string text, reason, viewReason;
    FileText file;
    const TextError error = readFileText(path, text, reason);
    EXPECT_EQ(readFileText(path, file, viewReason), error);
    EXPECT_EQ(viewReason, reason);
    EXPECT_EQ(std::string(file.view()), text);
    if (file.plain) {
      // Where plain is set, the byte just past the text must be readable and zero, so the text can
      // be used as a terminated string.
      EXPECT_EQ(file.plain[file.plainSize], '\0');
    }
  }
}

// mmCIF text of chains x residues, 16 or 17 atoms a residue, as a ribosome.
std::string largeCif(int chains, int residues) {
  static const char* const kAtoms[] = {"N", "CA", "C", "O", "CB", "CG", "CD", "NE", "CZ", "NH1", "NH2",
                                       "CG1", "CG2", "CD1", "CD2", "OG", "OXT"};
  std::string text = "data_large\nloop_\n_atom_site.group_PDB\n_atom_site.id\n_atom_site.type_symbol\n"
                     "_atom_site.label_atom_id\n_atom_site.label_alt_id\n_atom_site.label_comp_id\n"
                     "_atom_site.label_asym_id\n_atom_site.label_seq_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n"
                     "_atom_site.Cartn_z\n_atom_site.occupancy\n_atom_site.B_iso_or_equiv\n"
                     "_atom_site.auth_seq_id\n_atom_site.auth_asym_id\n_atom_site.pdbx_PDB_model_num\n";
  char line[160];
  int id = 0;
  for (int c = 0; c < chains; ++c) {
    // Letters first, then a digit: chain 0 is "A", 25 is "Z", 26 is "A1" and 39 is "N1" (39 % 26 =
    // 13, 39 / 26 = 1). Names must differ, as a repeated name would not give a further chain.
    const std::string name = std::string(1, char('A' + c % 26)) + (c >= 26 ? std::to_string(c / 26) : "");
    for (int r = 1; r <= residues; ++r) {
      // Even residues have all 17 names of the table, odd ones leave out the last, OXT. Either way
      // there is one CA, at index 1.
      const int atoms = r % 2 ? 16 : 17;
      for (int a = 0; a < atoms; ++a) {
        // The first letter of the atom name serves as the element, so CA is written as a carbon
        // and found as a C-alpha. The y value is 3.8 times the residue number, which lets a test
        // compute any point.
        std::snprintf(line, sizeof line, "ATOM %d %c %s . ARG %s %d %.3f %.3f %.3f 1 20 %d %s 1\n", ++id, kAtoms[a][0],
                      kAtoms[a], name.c_str(), r, 0.1 * c + 0.01 * a, 3.8 * r, 1.5 * a, r, name.c_str());
        text += line;
      }
    }
  }
  return text;
}

TEST(Large, RibosomeSizedMmcifReads) {
  TempDir dir;
  const int chains = 40, residues = 250;
  const std::string text = largeCif(chains, residues);
  writeFile(dir / "large.cif", text);
  const auto start = std::chrono::steady_clock::now();
  const StructureRead read = readAll(dir / "large.cif");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(read.error, StructureError::None) << read.reason;
  ASSERT_EQ(read.chains.size(), size_t(chains));
  size_t alphas = 0;
  for (const StructureChain& chain : read.chains) alphas += chain.points.size();
  // One C-alpha for each residue: 40 x 250 = 10,000.
  EXPECT_EQ(alphas, size_t(chains * residues));
  EXPECT_EQ(read.chains[39].chain, "N1");
  // The last residue of the last chain: 3.8 x 250 = 950. A reader that lost or shifted rows on the
  // way would miss it.
  EXPECT_EQ(read.chains[39].points[249].y, 950.0f);
  // The time is recorded and printed but not limited; this test fails on wrong content, not on a
  // slow machine.
  RecordProperty("seconds", std::to_string(seconds));
  // 33 / 2 is the mean of 16 and 17 atoms. Multiplying first keeps the integers exact: 10,000 x 33
  // / 2 = 165,000, where 33 / 2 alone would round down to 16.
  std::printf("%d atoms, %zu C-alphas read in %.3f s\n", chains * residues * 33 / 2, alphas, seconds);
}

}  // namespace
