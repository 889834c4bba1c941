#include "common/lpointer_map.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>
#include <vector>

namespace {

// Random sets, finds and erases over a small range of keys (long probe runs that wrap around the end
// of the array, erases in their middle), checked against the standard map after every step.
TEST(PointerMapTest, AgreesWithTheStandardMap) {
  std::vector<char> objects(3000);
  std::mt19937 random(7);
  for (std::size_t range : {40U, 3000U}) {
    SCOPED_TRACE(range);
    TPointerMap<int> map;
    std::unordered_map<const void*, int> expected;
    for (int step = 0; step < 40000; ++step) {
      const void* key = &objects[random() % range];
      switch (random() % 3) {
        case 0:
          map.Set(key, step);
          expected[key] = step;
          break;
        case 1:
          map.Erase(key);
          expected.erase(key);
          break;
        default: {
          const int* found = map.Find(key);
          const auto it = expected.find(key);
          ASSERT_EQ(found != nullptr, it != expected.end()) << "step " << step;
          if (found != nullptr) {
            ASSERT_EQ(*found, it->second) << "step " << step;
          }
        }
      }
      ASSERT_EQ(map.Size(), expected.size()) << "step " << step;
    }
    for (const auto& [key, value] : expected) {
      ASSERT_NE(map.Find(key), nullptr);
      EXPECT_EQ(*map.Find(key), value);
    }
    EXPECT_EQ(map.Find(nullptr), nullptr) << "an empty slot is no entry";
    map.Clear();
    EXPECT_TRUE(map.Empty());
    EXPECT_EQ(map.Find(&objects[0]), nullptr);
  }
}

}  // namespace
