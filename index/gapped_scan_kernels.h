// The vector kernels of the gapped scan, each compiled for its instruction
// set alone; gapped_scan.cpp checks the CPU before calling them.
#pragma once

#include "gapped_scan.h"

void scanGroupAvx512(const CodedQuery& query, const uint8_t* codes, uint32_t rows, const uint32_t* laneRows,
                     int16_t* best);
void scanGroupPairNarrowAvx512(const CodedQuery& query, const ScanGroup& first, const ScanGroup& second,
                               uint8_t* best);
void scanGroupNarrowAvx2(const CodedQuery& query, const ScanGroup& group, uint8_t* best);
