// The instruction-set choice: QEL_SIMD, the self-check, and the fall-back to
// a narrower set (with one warning) when a set disagrees with the plain code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "profile_dispatch.h"
#include "simd_choice.h"
#include "simd_dispatch.h"

namespace {

// Callers take front() as the widest level and levels[1] as its fallback, so the order of the list
// matters. front() needs at least one entry, which SSE2 provides on any x86-64 CPU.
std::vector<SimdLevel> levelsThisCpuRuns() {
  std::vector<SimdLevel> levels;
  for (SimdLevel level : {SimdLevel::Avx512, SimdLevel::Avx2, SimdLevel::Sse2})
    if (cpuRuns(level)) levels.push_back(level);
  return levels;  // widest first
}

// Counts newlines, so a warning counts as one only if it is a single line that ends in a newline.
size_t linesOf(const std::string& text) {
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

// The shell runs the command and only its standard output is captured; a caller that wants the
// warnings adds 2>&1. If popen fails the result is empty, which then fails the caller's
// comparison.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (size_t got = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
    pclose(pipe);
  }
  return out;
}

TEST(SimdRequest, ParsesEveryNameAndWarnsOnOthers) {
  struct Case {
    const char* value;
    bool plain;
    SimdLevel widest;
    bool warns;
  };
  // Names are case-sensitive: "AVX2" warns and leaves the limit at Avx512, just as an unset
  // variable does without a warning. "plain" sets its own flag and does not lower widest.
  const Case cases[] = {{nullptr, false, SimdLevel::Avx512, false}, {"", false, SimdLevel::Avx512, false},
                        {"auto", false, SimdLevel::Avx512, false},  {"plain", true, SimdLevel::Avx512, false},
                        {"sse2", false, SimdLevel::Sse2, false},    {"avx2", false, SimdLevel::Avx2, false},
                        {"avx512", false, SimdLevel::Avx512, false}, {"AVX2", false, SimdLevel::Avx512, true},
                        {"avx", false, SimdLevel::Avx512, true}};
  for (const Case& c : cases) {
    std::ostringstream warnings;
    const SimdRequest request = parseSimdRequest(c.value, warnings);
    // A std::string must not be built from a null pointer, so the unset case gets a label of its
    // own.
    const std::string label = c.value ? c.value : "(unset)";
    EXPECT_EQ(request.plain, c.plain) << label;
    EXPECT_EQ(request.widest, c.widest) << label;
    EXPECT_EQ(linesOf(warnings.str()), c.warns ? 1u : 0u) << label;
  }
}

TEST(ProfileKernelChoice, EveryLevelTheCpuRunsPassesAndCanBeForced) {
  for (SimdLevel level : levelsThisCpuRuns()) {
    // The pointer is dereferenced at once, which is why the loop is confined to levels this CPU
    // runs.
    EXPECT_TRUE(profileKernelsPassCheck(*profileKernelsFor(level), level)) << simdName(level);
    SimdRequest request;
    request.widest = level;
    std::ostringstream warnings;
    const ProfileKernelSet* set = pickProfileKernels(request, warnings);
    ASSERT_NE(set, nullptr);
    EXPECT_STREQ(set->name, simdName(level));
    EXPECT_EQ(warnings.str(), "");
  }
  SimdRequest plain;
  plain.plain = true;
  std::ostringstream warnings;
  // For the profile family a null set stands for the plain code, so null is a valid choice here
  // and not an error.
  EXPECT_EQ(pickProfileKernels(plain, warnings), nullptr);
}

TEST(ProfileKernelChoice, AMismatchFallsBackToTheNextNarrowerSetWithOneWarning) {
  const std::vector<SimdLevel> levels = levelsThisCpuRuns();
  const SimdLevel widest = levels.front();
  // One flipped bit in the widest set's results.
  const ProfileCheckFault flip = [&](SimdLevel level, float* values, size_t count) {
    // nextafter moves the value by the smallest possible step, so a check with any tolerance would
    // miss it. Changing the last value also shows that the comparison reaches the end, and the
    // count test keeps count - 1 from wrapping.
    if (level == widest && count > 0) values[count - 1] = std::nextafter(values[count - 1], 1e9f);
  };
  std::ostringstream warnings;
  const ProfileKernelSet* set = pickProfileKernels(SimdRequest{}, warnings, flip);
  EXPECT_EQ(linesOf(warnings.str()), 1u);
  EXPECT_NE(warnings.str().find(simdName(widest)), std::string::npos) << warnings.str();
  // A CPU with SSE2 alone has no narrower set to fall back to, so the choice ends at the plain
  // code.
  if (levels.size() > 1) {
    ASSERT_NE(set, nullptr);
    EXPECT_STREQ(set->name, simdName(levels[1]));
  } else {
    EXPECT_EQ(set, nullptr);
  }
  // Every set wrong: the plain code, one warning per set.
  const ProfileCheckFault all = [](SimdLevel, float* values, size_t count) {
    for (size_t v = 0; v < count; ++v) values[v] += 1.0f;
  };
  std::ostringstream more;
  EXPECT_EQ(pickProfileKernels(SimdRequest{}, more, all), nullptr);
  EXPECT_EQ(linesOf(more.str()), levels.size());
}

// Each family's check runs its own comparisons alone (computeProfile at two
// dimensions on three chains, laplaceSeq on the three chains), and a fault in
// either fails the check of both together.
TEST(ProfileKernelChoice, EachFamilyIsCheckedOnItsOwn) {
  for (SimdLevel level : levelsThisCpuRuns()) {
    const ProfileKernelSet& set = *profileKernelsFor(level);
    size_t calls = 0;
    // This hook leaves the values alone, so the check still passes while each comparison adds one
    // to calls.
    const ProfileCheckFault count = [&](SimdLevel, float*, size_t) { ++calls; };
    const struct {
      ProfileFamily family;
      // Two dimensions on three chains make 6 comparisons, laplaceSeq adds 3, and both together
      // make 9.
      size_t comparisons;
    } cases[] = {{ProfileFamily::Profile, 6}, {ProfileFamily::Laplace, 3}, {ProfileFamily::Both, 9}};
    for (const auto& c : cases) {
      calls = 0;
      EXPECT_TRUE(profileFamilyPassesCheck(set, level, c.family, count)) << simdName(level);
      EXPECT_EQ(calls, c.comparisons) << simdName(level);
    }
    size_t seen = 0;
    const ProfileCheckFault lastWrong = [&](SimdLevel, float* values, size_t n) {
      // The increment stands first in the condition, so comparisons with no values are counted
      // too. The profile comparisons take calls 1 to 6 and laplaceSeq 7 to 9.
      if (++seen == 9 && n > 0) values[0] += 1.0f;  // the last laplaceSeq comparison
    };
    EXPECT_FALSE(profileKernelsPassCheck(set, level, lastWrong));
    seen = 0;  // the Profile family alone never reaches it
    // This run stops at six calls, short of the ninth, so the fault never fires and the check has
    // to pass.
    EXPECT_TRUE(profileFamilyPassesCheck(set, level, ProfileFamily::Profile, lastWrong));
  }
  EXPECT_NE(computeProfileKernels(), nullptr);
  EXPECT_NE(laplaceKernels(), nullptr);
}

TEST(LaneKernelChoice, EveryLevelPassesAndAMismatchFallsBack) {
  const std::vector<SimdLevel> levels = levelsThisCpuRuns();
  for (SimdLevel level : levels) EXPECT_TRUE(kernelsPassCheck(*kernelsFor(level), level)) << simdName(level);
  // The plain kernels go through the same check and must pass it as well.
  EXPECT_TRUE(kernelsPassCheck(plainKernels(), SimdLevel::Sse2));
  const SimdLevel widest = levels.front();
  const KernelCheckFault flip = [&](SimdLevel level, float* scores, size_t count) {
    if (level == widest && count > 0) scores[0] = std::nextafter(scores[0], 1e9f);
  };
  std::ostringstream warnings;
  const KernelSet& set = pickKernels(SimdRequest{}, warnings, flip);
  EXPECT_EQ(linesOf(warnings.str()), 1u);
  // pickKernels returns a reference and so cannot signal the plain code by null; it returns a set
  // named "plain" instead.
  EXPECT_STREQ(set.name, levels.size() > 1 ? simdName(levels[1]) : "plain");
  SimdRequest plain;
  plain.plain = true;
  // The warnings were already counted above, so reusing the stream does not disturb that result.
  EXPECT_STREQ(pickKernels(plain, warnings).name, "plain");
}

// QEL_SIMD as a program sees it.
TEST(SimdEnvironment, ForcesTheSetOfEveryFamily) {
  // Each setting runs in a child process, so the choice is made afresh from that environment and
  // this test's own variables stay unchanged.
  const std::string program = QEL_PRINT_SIMD_CHOICE;
  const std::string widest = simdName(levelsThisCpuRuns().front());
  // env -u removes a QEL_SIMD inherited from whoever runs the tests, which would otherwise force
  // the result.
  EXPECT_EQ(run("env -u QEL_SIMD " + program), "profile " + widest + "\nallpairs " + widest + "\n");
  EXPECT_EQ(run("QEL_SIMD=sse2 " + program), "profile sse2\nallpairs sse2\n");
  EXPECT_EQ(run("QEL_SIMD=plain " + program), "profile plain\nallpairs plain\n");
  // A set the CPU does not run, or a wrong name: the widest it runs (and a
  // warning for the wrong name).
  if (!cpuRuns(SimdLevel::Avx512)) {
    // With standard error merged in, the exact match also proves that a valid name the CPU cannot
    // run gives no warning.
    EXPECT_EQ(run("QEL_SIMD=avx512 " + program + " 2>&1"), "profile " + widest + "\nallpairs " + widest + "\n");
  }
  // Only fragments are looked for, so neither the full wording of the warning nor its place
  // relative to the normal output matters.
  const std::string wrong = run("QEL_SIMD=fast " + program + " 2>&1");
  EXPECT_NE(wrong.find("QEL_SIMD=fast"), std::string::npos) << wrong;
  EXPECT_NE(wrong.find("profile " + widest), std::string::npos) << wrong;
}

}  // namespace
