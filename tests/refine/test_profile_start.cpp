// The flat-matrix profile alignment gives the aligners' own path.
#include <gtest/gtest.h>

#include "profile_start.h"
#include "refine_fixtures.h"

namespace {

TEST(ProfileAlignment, SamePathAsTheAlignersForEveryMethod) {
  const std::vector<std::vector<_point>> chains = {fixtureChain("d1asha_"), fixtureChain("d1hlba_"),
                                                   fixtureChain("d1cg5a_")};
  // Four residues from inside the second chain give pairs of very unequal length, in both argument
  // orders.
  std::vector<_point> shortChain(chains[1].begin() + 20, chains[1].begin() + 24);
  for (const char* option : {"-nw1", "-nw2", "-sw1", "-sw2"}) {
    const ProfileMethod& m = *findProfileMethod(option);
    std::vector<std::vector<float>> profiles;
    std::vector<uint32_t> lengths;
    for (const auto& c : chains) {
      profiles.push_back(methodProfile(m, c.data(), static_cast<uint32_t>(c.size())));
      lengths.push_back(static_cast<uint32_t>(c.size()));
    }
    // The length must match the slice above, 24 - 20 = 4.
    profiles.push_back(methodProfile(m, shortChain.data(), 4));
    lengths.push_back(4);
    // Covers ordered pairs, a chain with itself included: 4 x 4 = 16 alignments per option, so a
    // mistake that shows only with the longer chain first, or only on the diagonal, is still met.
    for (size_t x = 0; x < profiles.size(); ++x)
      for (size_t y = 0; y < profiles.size(); ++y) {
        const Alignment fast = profileAlignment(m, profiles[x].data(), lengths[x], profiles[y].data(), lengths[y]);
        const Alignment ref =
            profileAlignmentReference(m, profiles[x].data(), lengths[x], profiles[y].data(), lengths[y]);
        // Stops the test on unequal lengths, since the loop below indexes ref with positions of
        // fast.
        ASSERT_EQ(fast.size(), ref.size()) << option << " " << x << " " << y;
        ASSERT_FALSE(fast.empty());
        for (size_t k = 0; k < fast.size(); ++k) {
          EXPECT_EQ(fast[k].a, ref[k].a);
          EXPECT_EQ(fast[k].b, ref[k].b);
        }
      }
  }
}

}  // namespace
