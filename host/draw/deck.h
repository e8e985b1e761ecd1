// The deck over a run's cookie files: which member of a group a cookie comes from, and which
// record of it, each member going through its cookies in an order of the caller's own
// (deck_order.h) before any comes again.
//
// A deck is held in a DeckState (deck_file.h): for a caller's deck it is read from the state
// directory and written back, for a draw without one it is made for the run alone, every
// member at the start of an order of its own, so that the run's tries never meet a cookie
// twice before a member is used up.
//
// A member is chosen by its group's rule (group.h). For every cookie alike (a cookie file
// alone, or a group by count) a member weighs what is left of its order: the whole group
// then goes through its cookies once before any comes again, and all members begin their
// next orders together. By share or equal, a member weighs its share, and begins its next
// order alone when its present one is used up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/draw/deck_file.h"
#include "host/draw/deck_order.h"
#include "host/draw/group.h"

// The generator behind the draw's own choices (members, seeds of orders): splitmix64.
struct DrawRandom {
  uint64_t state;
};

inline constexpr uint16_t kNoEntry = UINT16_MAX;

// One member of a draw as the run finds it.
struct DrawSource {
  char name[kNameBufferSize];  // upper case
  bool usable;                 // it can be shown in this run
  uint64_t records;            // its index's records, when usable
  uint64_t identity;           // its index's identity (index_identity), when usable
  uint16_t entry;              // its entry in the deck, or kNoEntry (deck_align)
  bool order_began;            // deck_align began an order for it: new to the deck, or its
                               // index is not the one its order began with
};

// Starts the generator from `seed`. Neighbouring seeds (a clock's seconds, the days) give
// unrelated sequences.
void draw_random_init(DrawRandom* random, uint64_t seed);

uint64_t draw_random_next(DrawRandom* random);

// A number from 0 up to but not including `total`, which is above 0.
double draw_random_below(DrawRandom* random, double total);

// Sets up `state` as a deck of no members yet for `caller` and `name` (upper case).
void deck_begin(DeckState* state, uint64_t caller, const char* name);

// Gives each source its entry in `state`: the entry of its name when its index is the one
// that entry's order began with, else an entry at the start of a new order, its seed from
// `random`. A source that cannot be shown keeps the entry it had, unchanged, or gets none.
// Entries of names no longer among the sources are dropped, and so is a cookie of the day
// whose member's order began anew.
void deck_align(DeckState* state, DrawSource* sources, uint16_t count, DrawRandom* random);

// The source from which the next cookie comes, by `group`'s rule (null: every cookie alike),
// among those that can be shown; a member whose order is used up begins its next one as the
// rule says. Returns the source's number, or -1 when none can be shown.
int deck_choose(DeckState* state, const CookieGroup* group, const DrawSource* sources,
                uint16_t count, DrawRandom* random);

// The record at the position of the entry `entry` of `state`, the position moved past it.
// An order used up begins the next.
uint64_t deck_take(DeckState* state, uint16_t entry);

// The order of entry `entry` of `state` as it now stands.
void deck_entry_order(const DeckState& state, uint16_t entry, DeckOrder* order);
