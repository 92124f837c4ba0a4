/*
 * Gives the refinement tests their chains and the means to run programs. A fixture name becomes a
 * path under QEL_REFINE_DATA, and its points are read from there. rotatedCopy moves such a chain
 * rigidly, and writeCaPdb turns points back into a file. haveProgram is built on runCommand, which
 * hands its text to the shell unquoted.
 */
#include "refine_fixtures.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "chain_of_file.h"

std::string fixturePath(const std::string& name) { return std::string(QEL_REFINE_DATA) + "/" + name + ".pdb"; }

std::vector<_point> fixtureChain(const std::string& name) { return pointsOfFile(fixturePath(name)); }

std::vector<_point> rotatedCopy(const std::vector<_point>& points) {
  // Rotation by 1.1 rad about the unit axis (2, -1, 3) / sqrt(14).
  const double n = std::sqrt(14.0), ux = 2 / n, uy = -1 / n, uz = 3 / n;
  const double c = std::cos(1.1), s = std::sin(1.1), t = 1 - c;
  // Rodrigues' formula written out as a matrix; it needs the unit axis above to be a pure
  // rotation.
  const double r[3][3] = {{t * ux * ux + c, t * ux * uy - s * uz, t * ux * uz + s * uy},
                          {t * ux * uy + s * uz, t * uy * uy + c, t * uy * uz - s * ux},
                          {t * ux * uz - s * uy, t * uy * uz + s * ux, t * uz * uz + c}};
  std::vector<_point> out;
  for (const _point& p : points) {
    const double x = p.x, y = p.y, z = p.z;
    // Rotation and shift are done in double and rounded to float once, so distances change only by
    // that rounding.
    out.push_back({static_cast<float>(r[0][0] * x + r[0][1] * y + r[0][2] * z + 31.5),
                   static_cast<float>(r[1][0] * x + r[1][1] * y + r[1][2] * z - 12.25),
                   static_cast<float>(r[2][0] * x + r[2][1] * y + r[2][2] * z + 7.0)});
  }
  return out;
}

bool runCommand(const std::string& command, std::string* out) {
  out->clear();
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out->append(buffer, n);
  // pclose waits for the command and returns its wait status, which is 0 only for a normal exit
  // with code 0.
  return pclose(pipe) == 0;
}

bool haveProgram(const std::string& name) {
  std::string out;
  return runCommand("command -v " + name + " >/dev/null 2>&1", &out);
}

void writeCaPdb(const std::string& path, const std::vector<_point>& points, const std::vector<int>& numbers) {
  std::ofstream out(path);
  char line[96];
  for (size_t k = 0; k < points.size(); ++k) {
    // PDB fields sit in fixed columns, so the widths matter. numbers needs an entry for every
    // point.
    std::snprintf(line, sizeof line, "ATOM  %5zu  CA  ALA A%4d    %8.3f%8.3f%8.3f  1.00  0.00           C\n",
                  k + 1, numbers[k], points[k].x, points[k].y, points[k].z);
    out << line;
  }
  out << "TER\nEND\n";
}
