// The group syntax (--group, `group = ...`) on any text. A group it takes keeps every rule of
// the syntax: 1 to 64 members, names of 1 to 8 characters none named twice, the group not
// among them, shares whole percents that add up to 100% exactly when every member has one and
// to less when some have none; written out again it reads the same; and its weights give
// each shared member its share and every member its part. A refusal says why in one line.
//
// Input: the text, up to its first zero byte; the bytes after it, taken two at a time, are
// the members' cookie counts for the weights.
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <string>

#include "dos/name_case.h"
#include "fuzz/fuzz_support.h"
#include "host/draw/group.h"

namespace {

std::string written(const CookieGroup& g) {
  std::string text = std::string(g.name) + ":";
  if (g.rule == GroupRule::kEqual) text += " equal";
  for (uint16_t i = 0; i < g.count; ++i) {
    text += " " + std::string(g.member[i].name);
    if (g.member[i].share != 0) text += " " + std::to_string(g.member[i].share) + "%";
  }
  return text;
}

bool same(const CookieGroup& a, const CookieGroup& b) {
  if (strcmp(a.name, b.name) != 0 || a.rule != b.rule || a.count != b.count) return false;
  for (uint16_t i = 0; i < a.count; ++i) {
    if (strcmp(a.member[i].name, b.member[i].name) != 0) return false;
    if (a.member[i].share != b.member[i].share) return false;
  }
  return true;
}

void check_group(const CookieGroup& g) {
  if (g.count == 0 || g.count > kMostMembers) fuzz_fail("%u members", g.count);
  if (!is_cookie_name(g.name)) fuzz_fail("group name '%s'", g.name);
  int total = 0;
  int without = 0;
  for (uint16_t i = 0; i < g.count; ++i) {
    const GroupMember& m = g.member[i];
    if (!is_cookie_name(m.name)) fuzz_fail("member name '%s'", m.name);
    if (dos_names_equal(m.name, g.name)) fuzz_fail("the group among its members");
    for (uint16_t j = 0; j < i; ++j) {
      if (dos_names_equal(m.name, g.member[j].name)) fuzz_fail("member %s twice", m.name);
    }
    if (m.share < 0 || m.share > 100) fuzz_fail("a share of %d%%", m.share);
    if (m.share != 0 && g.rule != GroupRule::kByShare) fuzz_fail("a share in a group without");
    total += m.share;
    without += m.share == 0 ? 1 : 0;
  }
  if (g.rule == GroupRule::kByShare) {
    if (total > 100 || (total == 100) != (without == 0)) {
      fuzz_fail("shares of %d%% with %d members without", total, without);
    }
  }
}

void check_weights(const CookieGroup& g, FuzzInput* in) {
  uint64_t records[kMostMembers];
  bool usable[kMostMembers];
  for (uint16_t i = 0; i < g.count; ++i) {
    records[i] = 1 + take_u16(in);
    usable[i] = true;
  }
  double weight[kMostMembers];
  const double total = group_weights(g, records, usable, weight);
  if (!(total > 0)) fuzz_fail("every member usable, and weights of %g", total);
  for (uint16_t i = 0; i < g.count; ++i) {
    if (!(weight[i] > 0)) fuzz_fail("member %u weighs %g", i, weight[i]);
    const double part = weight[i] / total;
    if (g.member[i].share != 0 && std::fabs(part - g.member[i].share / 100.0) > 1e-9) {
      fuzz_fail("member %u of share %d%% gets %g", i, g.member[i].share, part);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* zero = static_cast<const uint8_t*>(memchr(data, 0, size));
  const size_t text_size = zero != nullptr ? static_cast<size_t>(zero - data) : size;
  if (text_size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), text_size);
  FuzzInput counts = fuzz_input(data, size);
  counts.next = zero != nullptr ? text_size + 1 : size;

  CookieGroup group;
  char message[256] = "";
  if (!parse_group(text.c_str(), &group, message, sizeof message)) {
    if (message[0] == '\0') fuzz_fail("a refusal without a message");
    if (strchr(message, '\n') != nullptr) fuzz_fail("a message of several lines: %s", message);
    return 0;
  }
  check_group(group);
  CookieGroup again;
  if (!parse_group(written(group).c_str(), &again, message, sizeof message)) {
    fuzz_fail("'%s' written out is refused: %s", written(group).c_str(), message);
  }
  if (!same(group, again)) fuzz_fail("'%s' reads otherwise written out", written(group).c_str());
  check_weights(group, &counts);
  return 0;
}
