#include "host/draw/keyed_hash.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The reference vectors of SipHash-2-4: key 00 01 .. 0f, message 00 01 .. (length - 1).
TEST(KeyedHash, GivesTheReferenceValues) {
  const HashKey key = {0x0706050403020100ull, 0x0F0E0D0C0B0A0908ull};
  struct Row {
    size_t length;
    uint64_t value;
  } rows[] = {
      {0, 0x726FDB47DD0E0E31ull},  // no byte: the length word alone
      {1, 0x74F839C593DC67FDull},
      {2, 0x0D6C8009D9A94F5Aull},
      {3, 0x85676696D7FB7E2Dull},
      {15, 0xA129CA6149BE45E5ull},  // the paper's example: a word and seven bytes more
  };
  for (const Row& row : rows) {
    std::vector<unsigned char> message(row.length);
    for (size_t i = 0; i < row.length; ++i) message[i] = static_cast<unsigned char>(i);
    EXPECT_EQ(keyed_hash(key, message.data(), message.size()), row.value) << row.length;
  }
}

TEST(KeyedHash, AnotherKeyGivesAnotherValue) {
  const char text[] = "42";
  EXPECT_NE(keyed_hash({1, 2}, text, 2), keyed_hash({1, 3}, text, 2));
  EXPECT_NE(keyed_hash({1, 2}, text, 2), keyed_hash({1, 2}, text, 1));
  EXPECT_EQ(keyed_hash_u64({5, 6}, 0x0102), keyed_hash({5, 6}, "\x02\x01\0\0\0\0\0\0", 8));
}

}  // namespace
