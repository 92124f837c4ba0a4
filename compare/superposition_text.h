// The superposition of a comparison as a small text file, and as the motion
// that moves a whole structure file.
//
//   # x' = t + U x moves the chain "moved" onto the chain "fixed"
//   moved<TAB>FIRST.pdb:A
//   fixed<TAB>SECOND.pdb:B
//   m<TAB>t<TAB>U(m,1)<TAB>U(m,2)<TAB>U(m,3)
//   1<TAB>t1<TAB>U11<TAB>U12<TAB>U13
//   2 ...
//   3 ...
//
// Numbers in fixed notation with ten decimals; names escaped as in the
// names file.
#pragma once

#include <string>

#include "compare_chains.h"
#include "moved_structure.h"

std::string superpositionText(const Superposition& s, const std::string& moved, const std::string& fixed);

// Writes superpositionText to path; false with a one-line reason (path
// then absent or left as it was).
bool writeSuperpositionText(const std::string& path, const Superposition& s, const std::string& moved,
                            const std::string& fixed, std::string* error);

RigidMotion rigidMotionOf(const Superposition& s);
