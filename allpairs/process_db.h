// The all-pairs driver of qelAvA.
#pragma once

#include <cstdint>
#include <ostream>

#include "ava_method.h"
#include "profile_db.h"

// Scores of row i: for j = i+1 ... N-1, scores[j-i-1] is the score of the
// pair with slice A = entry j and slice B = entry i, by nw or sw with the
// method's parameters for db.dim.
void scoreRow(const ProfileDb& db, AvaMethod method, uint32_t i, float* scores);

// Prints the strict upper triangle, one flushed line per entry (the last one
// empty). rowScores holds room for entryCount floats. Stops early and returns
// false once out fails.
bool scoreAllPairs(const ProfileDb& db, AvaMethod method, float* rowScores, std::ostream& out);

// The same output from the fast path: one pair per SIMD lane, on every
// core, rows written in order.
bool scoreAllPairsOnAllCores(const ProfileDb& db, AvaMethod method, std::ostream& out);

// Which all-pairs loop processDB runs; both print the same bytes. The plain
// loop is the reference, kept for tests and benchmarks.
enum class AvaEngine { Fast, Plain };

// Reads and checks the database, normalises it for the local method, prints
// the score matrix on standard output and releases everything. Returns the
// exit status: 0 after the matrix; 2 with one error line when the file cannot
// be opened, is malformed, or memory runs out (no score printed then), or
// when the scores cannot be written; 1 with the usage line for a method other
// than "-nw" or "-sw".
int processDB(const char* fileName, const char* method, AvaEngine engine = AvaEngine::Fast);
