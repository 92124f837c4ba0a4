// The model file: its lines, its errors, and the built-in file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "model_file.h"

namespace {

// Feeds short model texts, and then the built-in one, to parseStatsModels and checks what the
// parsed models hold or how the error begins. Each test starts from a fresh StatsModels and error
// string, so nothing carries over between them. Successful parses are asserted before the models
// are read, since lookups would mean nothing after a failure.
TEST(ModelFile, ReadsTermsProductsAndMeta) {
  StatsModels models;
  std::string error;
  ASSERT_TRUE(parseStatsModels("# comment\n"
                               "meta\trefinement\tv1\n"
                               "m\tp\t1\t0.5\n"
                               "m\tp\tln_q\t2\r\n"
                               "m\tp\ttm_min*ln_max\t-1e-1\n"
                               "\n",
                               &models, &error))
      << error;
  EXPECT_EQ(models.meta.at("refinement"), "v1");
  const LinearPredictor* p = models.find("m", "p");
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->terms.size(), 3u);
  const FeatureValues v = pairFeatures(100, 20, 0.4, 0.7);
  // The three lines for m and p add up as 0.5, 2 * ln_q and -0.1 * tm_min * ln_max; with lengths
  // 100 and 20 both logarithms are ln 100, and tm_min is 0.4.
  EXPECT_DOUBLE_EQ((*p)(v), 0.5 + 2 * std::log(100.0) - 0.1 * 0.4 * std::log(100.0));
  EXPECT_EQ(models.find("m", "q"), nullptr);
  EXPECT_EQ(models.find("n", "p"), nullptr);
}

TEST(ModelFile, RefusesMalformedLines) {
  struct Case {
    const char* text;
    const char* reason;
  } cases[] = {
      {"m\tp\t1\n", "line 1: not MODEL"},
      {"m\tp\t1\t2\t3\n", "line 1: not MODEL"},
      {"\tp\t1\t2\n", "line 1: not MODEL"},
      {"# x\nm\tp\t1\tabc\n", "line 2: coefficient abc is not a number"},
      {"m\tp\t1\t\n", "line 1: coefficient  is not a number"},
      {"m\tp\t1\tinf\n", "line 1: coefficient inf is not a number"},
      {"m\tp\tln_x\t1\n", "line 1: unknown term ln_x"},
      {"m\tp\ttm_min*\t1\n", "line 1: unknown term tm_min*"},
  };
  for (const Case& c : cases) {
    StatsModels models;
    std::string error;
    EXPECT_FALSE(parseStatsModels(c.text, &models, &error)) << c.text;
    // Finding the reason at position 0 makes this a prefix test, so the message may go on after
    // the expected words.
    EXPECT_EQ(error.rfind(c.reason, 0), 0u) << error;
  }
}

TEST(ModelFile, TheBuiltInFileHoldsEveryModel) {
  StatsModels models;
  std::string error;
  ASSERT_TRUE(parseStatsModels(builtInModelText(), &models, &error)) << error;
  for (const char* method : {"-sw2", "-sw1", "-nw2", "-nw1"})
    for (const char* parameter : {"location", "slope", "log_scale", "centre"})
      EXPECT_NE(models.find(std::string("profile_fallback:") + method, parameter), nullptr) << method << parameter;
  for (const char* method : {"-sw2", "-sw1", "-nw2", "-nw1"})
    for (const char* parameter : {"log_knee", "rate"})
      EXPECT_NE(models.find(std::string("profile_tail:") + method, parameter), nullptr) << method << parameter;
  for (const char* null : {"refined_null", "refined_null_backgrounds"})
    for (const char* parameter : {"cut", "tail_share", "decay"})
      EXPECT_NE(models.find(null, parameter), nullptr) << null << parameter;
  EXPECT_NE(models.find("same_fold", "logit"), nullptr);
  EXPECT_NE(models.find("same_fold_backgrounds", "logit"), nullptr);
  // Indexing a missing key inserts an empty string, so an absent entry fails here just as an empty
  // one does.
  EXPECT_FALSE(models.meta["refinement"].empty());
  EXPECT_FALSE(models.meta["split"].empty());
}

}  // namespace
