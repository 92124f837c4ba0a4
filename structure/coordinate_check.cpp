/*
 * Scans a chain's C-alphas in order and stops at the first coordinate out of range, turning it
 * into a message with the residue, chain, axis and value.
 */
#include "coordinate_check.h"

#include <cstdio>

#include "structure_file.h"

namespace {

std::string residueText(const StructureChain& chain, size_t k) {
  // Without an id the residue is named by its position from 1, so k = 0 gives "1".
  if (k >= chain.ids.size()) return std::to_string(k + 1);
  std::string text = std::to_string(chain.ids[k].number);
  if (chain.ids[k].insertion != ' ') text += chain.ids[k].insertion;
  return text;
}

std::string valueText(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
  return text;
}

}  // namespace

std::string coordinateProblem(const StructureChain& chain) {
  for (size_t k = 0; k < chain.points.size(); ++k) {
    const _point& p = chain.points[k];
    const float values[3] = {p.x, p.y, p.z};
    for (int axis = 0; axis < 3; ++axis) {
      // NaN fails both comparisons, so it is reported too.
      if (coordinateInRange(values[axis])) continue;
      return "residue " + residueText(chain, k) + " of chain " + shownChain(chain.chain) + ": C-alpha " +
             "xyz"[axis] + " = " + valueText(values[axis]) + "; coordinates must be finite and within " +
             valueText(static_cast<float>(kMaxCoordinate)) + " Å of the origin";
    }
  }
  return "";
}
