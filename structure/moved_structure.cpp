// The only translation unit that writes structures through gemmi.
#define GEMMI_WRITE_IMPLEMENTATION
#include "moved_structure.h"

#include <gemmi/mmread.hpp>
#include <gemmi/modify.hpp>
#include <gemmi/to_cif.hpp>
#include <gemmi/to_mmcif.hpp>
#include <gemmi/to_pdb.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <fstream>

#include "cif_text.h"
#include "file_text.h"

namespace {

// Compares from the back and lowers only the characters of text, so end must be given in lower
// case: "X.PDB" matches ".pdb", but an end of ".PDB" would match no name. The size test keeps the
// compare inside text.
bool endsWith(const std::string& text, const std::string& end) {
  if (text.size() < end.size()) return false;
  return std::equal(end.rbegin(), end.rend(), text.rbegin(),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(b)) == a; });
}

bool isLetterOrSpace(char c) { return c == ' ' || std::isalpha(static_cast<unsigned char>(c)); }

// Two blanks pass, as do both orders, "2+" and "+2"; a lone digit such as " 1" does not, since it
// may belong to a line count.
bool isCharge(char digit, char sign) {
  if (digit == ' ' && sign == ' ') return true;
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  const auto isSign = [](char c) { return c == '+' || c == '-'; };
  return (isDigit(digit) && isSign(sign)) || (isSign(digit) && isDigit(sign));
}

// Older PDB files put a line count in columns 73-80 of atom records; where
// columns 77-80 are not an element and a charge they are blanked (the
// element then follows from the atom name).
void blankBadElementFields(std::string& text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    size_t length = end - start;
    // The '\r' of a CRLF line is kept out of length, so it is neither taken for a column nor
    // blanked.
    if (length > 0 && text[start + length - 1] == '\r') --length;
    const bool atom = text.compare(start, 6, "ATOM  ") == 0 || text.compare(start, 6, "HETATM") == 0;
    if (atom && length > 76) {
      char field[4] = {' ', ' ', ' ', ' '};
      for (size_t k = 0; k < 4 && 76 + k < length; ++k) field[k] = text[start + 76 + k];
      // Columns a short line lacks count as blank. With "1ABC 123" in columns 73-80 the field is "
      // 123": its second character is a digit, so all of columns 77-80 are blanked. Overwriting
      // rather than erasing keeps the line starts and columns in place.
      if (!isLetterOrSpace(field[0]) || !isLetterOrSpace(field[1]) || !isCharge(field[2], field[3]))
        for (size_t k = 76; k < length && k < 80; ++k) text[start + k] = ' ';
    }
    start = end + 1;
  }
}

// The structure at inPath as gemmi reads it; false with a reason.
bool readForMoving(const std::string& inPath, gemmi::Structure* st, std::string* error) {
  std::string text, reason;
  if (readFileText(inPath, text, reason) != TextError::None) {
    *error = inPath + ": " + reason;
    return false;
  }
  // mmCIF text has no fixed columns, so it must reach gemmi unaltered.
  if (!looksLikeCif(text)) blankBadElementFields(text);
  try {
    *st = gemmi::read_structure_from_char_array(&text[0], text.size(), inPath);
  } catch (const std::exception& e) {
    *error = inPath + ": " + e.what();
    return false;
  }
  return true;
}

// "" when st can be written in format, otherwise why not.
std::string unfitFor(const gemmi::Structure& st, StructureFormat format, const std::string& inPath) {
  if (format != StructureFormat::pdb) return "";
  for (const gemmi::Model& model : st.models)
    for (const gemmi::Chain& chain : model.chains)
      if (chain.name.size() > 2)
        return inPath + ": chain name " + chain.name +
               " does not fit the PDB format (two characters at most): write mmCIF instead";
  return "";
}

}  // namespace

// An unreadable file's reason stays in unread, so *error is untouched in that case; after a
// successful read *error is overwritten, with "" when the structure fits.
bool movedStructureFits(const std::string& inPath, StructureFormat format, std::string* error) {
  if (format != StructureFormat::pdb) return true;
  gemmi::Structure st;
  std::string unread;
  if (!readForMoving(inPath, &st, &unread)) return true;
  *error = unfitFor(st, format, inPath);
  return error->empty();
}

bool structureFormatOfName(const std::string& path, StructureFormat* format) {
  if (endsWith(path, ".pdb") || endsWith(path, ".ent")) {
    *format = StructureFormat::pdb;
    return true;
  }
  if (endsWith(path, ".cif") || endsWith(path, ".mmcif")) {
    *format = StructureFormat::mmcif;
    return true;
  }
  return false;
}

bool writeMovedStructure(const std::string& inPath, const RigidMotion& motion, const std::string& outPath,
                         StructureFormat format, std::string* error) {
  gemmi::Structure st;
  if (!readForMoving(inPath, &st, error)) return false;
  *error = unfitFor(st, format, inPath);
  if (!error->empty()) return false;
  // Output is built beside outPath and renamed only when complete, so a failure on the way leaves
  // an existing outPath as it was.
  const std::string temporary = outPath + ".part";
  try {
    gemmi::Transform move;
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) move.mat[r][c] = motion.rotation[r][c];
    }
    move.vec = gemmi::Vec3(motion.translation[0], motion.translation[1], motion.translation[2]);
    // Anisotropic displacement tensors turn with the rotation too; moving the positions alone
    // would leave them in the old axes.
    for (gemmi::Model& model : st.models) gemmi::transform_pos_and_adp(model, move);
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) {
      *error = outPath + ": cannot be written";
      return false;
    }
    if (format == StructureFormat::pdb) {
      gemmi::write_pdb(st, out);
    } else {
      gemmi::cif::write_cif_to_stream(out, gemmi::make_mmcif_document(st));
    }
    // Closing flushes what is still buffered, so a full disk may show only here; the stream is
    // tested after it and before the rename.
    out.close();
    if (!out) {
      std::remove(temporary.c_str());
      *error = outPath + ": write error";
      return false;
    }
  } catch (const std::exception& e) {
    // The stream was destroyed on leaving the try block, so the partial file is closed by now.
    std::remove(temporary.c_str());
    *error = inPath + ": " + e.what();
    return false;
  }
  if (std::rename(temporary.c_str(), outPath.c_str()) != 0) {
    std::remove(temporary.c_str());
    *error = outPath + ": cannot be written";
    return false;
  }
  return true;
}
