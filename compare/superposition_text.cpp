/*
 * Renders a superposition as tab-separated text, saves that text through a temporary file, and
 * converts the same motion to the type used for moving structures.
 */
#include "superposition_text.h"

#include <cstdio>
#include <fstream>

#include "text_escape.h"

namespace {

void appendFixed(std::string* out, double value) {
  // snprintf bounds the write; tab, sign, point and decimals take at most 13 characters, leaving
  // 50 for the digits before the point.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "\t%.10f", value);
  *out += buffer;
}

}  // namespace

std::string superpositionText(const Superposition& s, const std::string& moved, const std::string& fixed) {
  std::string out = "# x' = t + U x moves the chain \"moved\" onto the chain \"fixed\"\n";
  out += "moved\t" + escapeText(moved) + "\n";
  out += "fixed\t" + escapeText(fixed) + "\n";
  out += "m\tt\tU(m,1)\tU(m,2)\tU(m,3)\n";
  for (int m = 0; m < 3; ++m) {
    out += std::to_string(m + 1);
    appendFixed(&out, s.translation[m]);
    for (int c = 0; c < 3; ++c) appendFixed(&out, s.rotation[m][c]);
    out += '\n';
  }
  return out;
}

bool writeSuperpositionText(const std::string& path, const Superposition& s, const std::string& moved,
                            const std::string& fixed, std::string* error) {
  // Written beside the target and renamed: a failure leaves nothing.
  const std::string temporary = path + ".part";
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  out << superpositionText(s, moved, fixed);
  // Closing flushes the buffer, so a late write error shows in the stream state tested next.
  out.close();
  // The stream is tested first, so an incomplete temporary never replaces the target.
  if (!out || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    *error = path + ": cannot be written";
    return false;
  }
  return true;
}

RigidMotion rigidMotionOf(const Superposition& s) {
  RigidMotion m;
  for (int r = 0; r < 3; ++r) {
    m.translation[r] = s.translation[r];
    for (int c = 0; c < 3; ++c) m.rotation[r][c] = s.rotation[r][c];
  }
  return m;
}
