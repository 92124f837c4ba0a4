#include "coordinate_check.h"

#include <cmath>
#include <sstream>

namespace {

bool usable(float v) { return std::isfinite(v) && std::fabs(v) <= kMaxCoordinate; }

}  // namespace

std::string coordinateRefusal(const _point* points, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    const _point& p = points[k];
    if (usable(p.x) && usable(p.y) && usable(p.z)) continue;
    std::ostringstream out;
    out << "residue " << k << " (0-based) has coordinates (" << p.x << ", " << p.y << ", " << p.z
        << "): each must be a finite number from " << -kMaxCoordinate << " to " << kMaxCoordinate
        << " angstrom";
    return out.str();
  }
  return "";
}
