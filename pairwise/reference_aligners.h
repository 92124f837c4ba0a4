// The full-matrix aligners in their plain form: a row-pointer matrix of
// 8-byte cells filled and walked as written. Kept beside the compact ones of
// aligners.h, which must give the same paths and scores bit for bit.
#pragma once

#include <cstdint>

#include "alignment_path.h"
#include "chain.h"

bool referenceGlobalPath(uint32_t dim, const _seq& a, const _seq& b, float nu, AlignmentPath* path);
bool referenceLocalPath(uint32_t dim, const _seq& a, const _seq& b, float nu, float gap, AlignmentPath* path);
