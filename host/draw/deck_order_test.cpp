#include "host/draw/deck_order.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

std::vector<uint64_t> whole_order(uint64_t records, const HashKey& key) {
  DeckOrder order;
  order_init(&order, records, key);
  std::vector<uint64_t> records_shown;
  for (uint64_t p = 0; p < records; ++p) records_shown.push_back(order_record(&order, p));
  return records_shown;
}

// Sizes of an index around the edges of the block: one record, a block of 2 bits exactly and
// one over, odd sizes whose block holds nearly 4N values.
TEST(DeckOrder, EveryRecordStandsAtExactlyOnePosition) {
  for (uint64_t records : {1, 2, 3, 4, 5, 7, 16, 17, 63, 64, 65, 100, 1000, 4096, 4097, 65537}) {
    const std::vector<uint64_t> order = whole_order(records, {records, 99});
    std::vector<int> seen(records, 0);
    for (uint64_t record : order) {
      ASSERT_LT(record, records);
      ++seen[record];
    }
    for (uint64_t r = 0; r < records; ++r) ASSERT_EQ(seen[r], 1) << records << ": record " << r;
  }
}

TEST(DeckOrder, TheKeyDecidesTheOrder) {
  EXPECT_EQ(whole_order(50, {1, 2}), whole_order(50, {1, 2}));
  std::set<std::vector<uint64_t>> orders;
  for (uint64_t k = 0; k < 20; ++k) orders.insert(whole_order(50, {k, 7}));
  EXPECT_EQ(orders.size(), 20u);
  // Not the records in their own order, nor merely turned round.
  const std::vector<uint64_t> order = whole_order(50, {3, 4});
  size_t in_place = 0;
  for (uint64_t p = 0; p < 50; ++p) in_place += order[p] == p ? 1 : 0;
  EXPECT_LT(in_place, 10u);
}

// A 4 GiB index: 2^30 records. Its first positions show records from all over it, none twice.
TEST(DeckOrder, AnIndexOfAGigaRecordIsShuffledWhole) {
  constexpr uint64_t kRecords = uint64_t{1} << 30;
  DeckOrder order;
  order_init(&order, kRecords, {11, 12});
  std::set<uint64_t> shown;
  uint64_t in_last_quarter = 0;
  for (uint64_t p = 0; p < 10000; ++p) {
    const uint64_t record = order_record(&order, p);
    ASSERT_LT(record, kRecords);
    shown.insert(record);
    in_last_quarter += record >= kRecords / 4 * 3 ? 1 : 0;
  }
  EXPECT_EQ(shown.size(), 10000u);
  EXPECT_GT(in_last_quarter, 2000u);
  EXPECT_LT(in_last_quarter, 3000u);
}

TEST(DeckOrder, APositionPastTheLastWrapsRound) {
  DeckOrder order;
  order_init(&order, 10, {1, 1});
  EXPECT_EQ(order_record(&order, 13), order_record(&order, 3));
  order_init(&order, 0, {1, 1});  // no records counts as one
  EXPECT_EQ(order_record(&order, 5), 0u);
}

}  // namespace
