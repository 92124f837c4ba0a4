// qelSrv's command line: what the daemon binds without options, and the
// spellings of the port. (The daemon tests run it on free ports.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service_options.h"

namespace {

bool parse(std::vector<std::string> words, ServiceOptions* options, std::string* error) {
  words.insert(words.begin(), "qelSrv");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  return parseServiceOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

TEST(ServiceOptions, WithoutOptionsItServesPort20000OnEveryAddress) {
  ServiceOptions options;
  std::string error;
  ASSERT_TRUE(parse({}, &options, &error)) << error;
  EXPECT_EQ(options.port, 20000);
  EXPECT_EQ(options.address, "0.0.0.0");
  EXPECT_TRUE(options.directory.empty());
  EXPECT_FALSE(options.anyGiven);
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"-p", "20001"}, {"--port", "20001"}, {"--port=20001"}}) {
    ASSERT_TRUE(parse(words, &options, &error)) << error;
    EXPECT_EQ(options.port, 20001) << words[0];
  }
  for (const char* bad : {"0", "65536", "x", ""}) {
    EXPECT_FALSE(parse({"--port", bad}, &options, &error)) << bad;
    EXPECT_EQ(error, "port must be a number from 1 to 65535: " + std::string(bad));
  }
}

}  // namespace
