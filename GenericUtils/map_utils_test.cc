/*
 * Checks the map lookup with a fallback and the key set on small literal maps, with expected
 * values written out by hand.
 */
#include "GenericUtils/map_utils.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace map_utils {
namespace {

TEST(MapUtilsTest, FindWithDefault) {
  const std::map<int, std::string> empty;
  EXPECT_EQ(FindWithDefault(3, empty, "none"), "none");

  std::map<int, std::string> names = {{0, "Status"}, {2, ""}, {5, "none"}};
  EXPECT_EQ(FindWithDefault(0, names, "none"), "Status");
  // Present keys win even when their value is empty or equals the fallback.
  EXPECT_EQ(FindWithDefault(2, names, "none"), "");
  EXPECT_EQ(FindWithDefault(5, names, "x"), "none");
  EXPECT_EQ(FindWithDefault(1, names, "fallback"), "fallback");
  // A missing key is not inserted.
  EXPECT_EQ(names.size(), 3u);
  // Both template arguments are given explicitly here, where the other calls let them be deduced
  // from the map argument.
  EXPECT_EQ((FindWithDefault<int, std::string>(9, names, std::string("y"))), "y");
}

TEST(MapUtilsTest, KeysAreOrderedAndUnique) {
  EXPECT_TRUE(Keys(std::map<std::string, int>()).empty());
  const std::map<std::string, int> columns = {{"time", 0}, {"X_1", 3}, {"status", 1}, {"Age", 2}};
  // std::string orders by character code, so capitals come before lower-case letters: "X_1"
  // precedes "status".
  EXPECT_EQ(Keys(columns), std::set<std::string>({"Age", "X_1", "status", "time"}));
  const std::map<int, std::set<std::string>> values = {{7, {"a"}}, {-1, {}}, {3, {"b", "c"}}};
  const std::set<int> keys = Keys(values);
  // Copied to a vector so that the iteration order itself is compared.
  EXPECT_EQ(std::vector<int>(keys.begin(), keys.end()), std::vector<int>({-1, 3, 7}));
}

}  // namespace
}  // namespace map_utils
