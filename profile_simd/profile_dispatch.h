// Picks the profile kernels for the CPU the program runs on: the widest set
// QEL_SIMD allows that agrees with the plain code on a built-in check.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>

#include "profile_kernels.h"
#include "simd_choice.h"

// The kernels of one instruction set, or nullptr when this CPU (or its
// operating system) does not run it.
const ProfileKernelSet* profileKernelsFor(SimdLevel level);

// Test hook: changes a set's results before the self-check compares them.
using ProfileCheckFault = std::function<void(SimdLevel level, float* values, size_t count)>;

// What a check covers: computeProfile, laplaceSeq or both.
enum class ProfileFamily { Both, Profile, Laplace };

// True when the set gives the plain code's bits on the built-in chains
// (computeProfile with one and two widths, and laplaceSeq).
bool profileKernelsPassCheck(const ProfileKernelSet& set, SimdLevel level, const ProfileCheckFault& fault = {});
// The same for one family, or both.
bool profileFamilyPassesCheck(const ProfileKernelSet& set, SimdLevel level, ProfileFamily family,
                              const ProfileCheckFault& fault = {});

// The verified choice for a request; nullptr for the plain code. One warning
// on warnings for every set that fails its check.
const ProfileKernelSet* pickProfileKernels(const SimdRequest& request, std::ostream& warnings,
                                           const ProfileCheckFault& fault = {},
                                           ProfileFamily family = ProfileFamily::Both);

// The choice for QEL_SIMD, checked on both families, made once per process
// (warnings on stderr).
const ProfileKernelSet* profileKernels();

// The choices computeProfile and laplaceSeq run on, each checked on its own
// family alone at its first use.
const ProfileKernelSet* computeProfileKernels();
const ProfileKernelSet* laplaceKernels();

// Name of the set profileKernels() runs: "sse2", "avx2", "avx512" or "plain".
const char* profileKernelsName();
