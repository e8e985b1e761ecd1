#include "host/draw/deck.h"

#include <cstring>

namespace {

void begin_next_order(DeckMember* member) {
  ++member->orders;
  member->position = 0;
}

bool every_cookie_alike(const CookieGroup* group) {
  return group == nullptr || group->rule == GroupRule::kByCount;
}

}  // namespace

void draw_random_init(DrawRandom* random, uint64_t seed) {
  // splitmix64 from neighbouring states gives outputs that are not quite unrelated.
  random->state = keyed_hash_u64({0x6472617773656564ull, 0x2D72616E646F6D21ull}, seed);
}

uint64_t draw_random_next(DrawRandom* random) {
  uint64_t x = (random->state += 0x9E3779B97F4A7C15ull);
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

double draw_random_below(DrawRandom* random, double total) {
  // 53 bits, as many as a double holds exactly.
  const double unit = static_cast<double>(draw_random_next(random) >> 11) * 0x1.0p-53;
  const double value = unit * total;
  return value < total ? value : 0;
}

void deck_begin(DeckState* state, uint64_t caller, const char* name) {
  *state = DeckState{};
  state->caller = caller;
  upper_name(name, state->name);
}

void deck_align(DeckState* state, DrawSource* sources, uint16_t count, DrawRandom* random) {
  static DeckState before;
  before = *state;
  state->members = 0;
  uint32_t day_member = kNoEntry;
  for (uint16_t s = 0; s < count && state->members < kMostMembers; ++s) {
    DrawSource* source = &sources[s];
    source->entry = kNoEntry;
    source->order_began = false;
    // The entries stand in the sources' order, unless the group changed: the entry of the
    // same place is looked at first.
    const DeckMember* old = nullptr;
    uint16_t old_entry = 0;
    for (uint16_t k = 0; k < before.members; ++k) {
      const uint16_t e = static_cast<uint16_t>((s + k) % before.members);
      if (strcmp(before.member[e].name, source->name) == 0) {
        old = &before.member[e];
        old_entry = e;
        break;
      }
    }
    DeckMember* member = &state->member[state->members];
    if (!source->usable) {
      if (old == nullptr) continue;
      *member = *old;
    } else if (old != nullptr && old->identity == source->identity &&
               old->records == source->records) {
      *member = *old;
    } else {
      *member = DeckMember{};
      memcpy(member->name, source->name, sizeof member->name);
      member->identity = source->identity;
      member->records = source->records;
      member->seed = draw_random_next(random);
      source->order_began = true;
    }
    if (old != nullptr && before.day != 0 && before.day_member == old_entry &&
        !source->order_began) {
      day_member = state->members;
    }
    source->entry = state->members++;
  }
  if (day_member == kNoEntry) {
    state->day = 0;
    state->day_member = 0;
    state->day_record = 0;
  } else {
    state->day_member = day_member;
  }
}

int deck_choose(DeckState* state, const CookieGroup* group, const DrawSource* sources,
                uint16_t count, DrawRandom* random) {
  uint64_t left[kMostMembers];
  bool usable[kMostMembers];
  const bool alike = every_cookie_alike(group);
  double total = 0;
  for (int pass = 0; pass < 2; ++pass) {
    bool any = false;
    for (uint16_t s = 0; s < count; ++s) {
      usable[s] = sources[s].usable && sources[s].entry != kNoEntry;
      left[s] = 0;
      if (!usable[s]) continue;
      any = true;
      const DeckMember& member = state->member[sources[s].entry];
      left[s] = alike ? member.records - member.position : member.records;
    }
    if (!any) return -1;
    double weight[kMostMembers];
    if (group != nullptr) {
      total = group_weights(*group, left, usable, weight);
    } else {
      total = static_cast<double>(left[0]);
      weight[0] = total;
    }
    if (total > 0) {
      double at = draw_random_below(random, total);
      int chosen = -1;
      for (uint16_t s = 0; s < count; ++s) {
        if (weight[s] <= 0) continue;
        chosen = s;
        if (at < weight[s]) break;
        at -= weight[s];
      }
      return chosen;
    }
    // Every member that can be shown has gone through its order: all begin the next.
    for (uint16_t s = 0; s < count; ++s) {
      if (usable[s]) begin_next_order(&state->member[sources[s].entry]);
    }
  }
  return -1;
}

void deck_entry_order(const DeckState& state, uint16_t entry, DeckOrder* order) {
  const DeckMember& member = state.member[entry];
  // Each order of each caller's member has a key of its own; the caller's hash keeps two
  // callers apart even where their seeds are alike (a run with a fixed clock).
  const HashKey seed_key = {member.seed, state.caller};
  const HashKey key = {keyed_hash_u64(seed_key, member.orders), member.seed ^ state.caller};
  order_init(order, member.records, key);
}

uint64_t deck_take(DeckState* state, uint16_t entry) {
  DeckMember* member = &state->member[entry];
  if (member->position >= member->records) begin_next_order(member);
  DeckOrder order;
  deck_entry_order(*state, entry, &order);
  return order_record(&order, member->position++);
}
