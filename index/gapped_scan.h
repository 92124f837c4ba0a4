// The gapped prefilter score: the local method (cell 1 - 0.41 x position
// distance, gaps -0.5 per residue) run over every entry with the entry's
// residues given by their codes (residue_codes.h) and the query exact, in
// 16-bit integers (kScanScale units per cell value 1, saturating). The
// entries go kScanLanes at a time, longest first, one lane per entry; a
// vector kernel (AVX-512BW) and the plain code beside it give the same
// numbers, checked before first use.
#pragma once

#include <cstdint>
#include <vector>

#include "prefilter.h"
#include "worker_pool.h"

inline constexpr uint32_t kScanLanes = 32;
inline constexpr int32_t kScanScale = 8;
inline constexpr int32_t kScanGap = 4;  // 0.5 x kScanScale
inline constexpr int16_t kScanMaximum = 32767;

// Every entry's codes, kScanLanes entries to a group, row after row.
struct CodedDatabase {
  uint32_t entryCount = 0;
  uint32_t codesId = 0;                // codeTablesId() of the codes
  std::vector<uint32_t> order;         // group g lane l: entry order[g * kScanLanes + l] (entryCount: none)
  std::vector<uint32_t> laneRows;      // its rows (length - 1; 0 for a length below 2 or no entry)
  std::vector<uint64_t> groupStart;    // first byte of each group's codes, then the total
  std::vector<uint8_t> codes;          // group g row r lane l: code of residue r + 1 of its entry
  uint32_t groups() const { return static_cast<uint32_t>(groupStart.size() - 1); }
  uint32_t groupRows(uint32_t g) const { return laneRows[size_t(g) * kScanLanes]; }
};

// The coded database of count entries of profiles (pool may be null).
CodedDatabase codeDatabase(const EntryProfiles& profiles, uint32_t count, WorkerPool* pool);

// A query's cell values against every code, per query residue j >= 1: the
// kCodesPerWidth values of the first width (with the match's 1), then those
// of the second; kScanScale units, rounded.
struct CodedQuery {
  uint32_t columns = 0;  // query residues - 1
  std::vector<int16_t> table;  // columns x 2 kCodesPerWidth
  std::vector<uint8_t> narrow;  // the costs: kScanScale (first width) or 0 minus each, at most 255
};
CodedQuery codeQuery(const float* normalisedProfile, uint32_t length);

// The best cell of each lane of a group (rows x kScanLanes codes; laneRows:
// the rows that count for each lane), plain and vector (false when this
// CPU has no vector kernel).
void scanGroupPlain(const CodedQuery& query, const uint8_t* codes, uint32_t rows, const uint32_t* laneRows,
                    int16_t* best);
bool scanGroupVector(const CodedQuery& query, const uint8_t* codes, uint32_t rows, const uint32_t* laneRows,
                     int16_t* best);

// Two groups side by side in unsigned 8-bit lanes (kScanLanes of first,
// then of second, which has at most as many rows): a lane's best cell
// equals the 16-bit one when below kNarrowTrusted; at or above it, the
// 16-bit best is at least kNarrowTrusted too. (Below it every cell is the
// 16-bit cell: a column's cost, kScanScale minus its value, saturates at
// 255 only where the match loses to 0 in both.) Needs query values of
// codeQuery (first width at most kScanScale, second at most 0). False when
// this CPU has no vector kernel.
inline constexpr uint8_t kNarrowTrusted = 247;
struct ScanGroup {
  const uint8_t* codes;
  uint32_t rows;
  const uint32_t* laneRows;
};
bool scanGroupPairNarrow(const CodedQuery& query, const ScanGroup& first, const ScanGroup& second, uint8_t* best);
// One group in 8-bit lanes (AVX2), the same numbers; false without AVX2.
bool scanGroupNarrow(const CodedQuery& query, const ScanGroup& group, uint8_t* best);

// Which kernels the scan runs: AVX-512BW (8-bit pairs of groups, 16-bit
// groups), AVX2 (8-bit groups, the plain code for 16 bits) or the plain
// code, the widest this CPU runs and QEL_SIMD allows whose check against
// the plain code passes (once per process).
enum class ScanKernels { Plain, Avx2, Avx512 };
ScanKernels chosenScanKernels();

// The gapped prefilter score of every entry, in entry order: with the
// vector kernels, groups go through an 8-bit kernel, and a group with a
// lane at kNarrowTrusted or more again through a 16-bit one, so the scores
// are the plain kernel's.
std::vector<int16_t> gappedScores(const CodedDatabase& database, const CodedQuery& query, WorkerPool* pool);
