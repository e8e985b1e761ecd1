// Who the caller is, for a deck of their own: the key that names them for good, from the
// board's placeholder (--caller), the drop file or the login user. The key is never kept or
// logged as it came: the draw names the caller by a keyed hash of it (caller_hash).
//
// From the drop file: BBSDEV.DRP's user key (line 5); DOOR32.SYS's user number (line 5) and
// DOOR.SYS's (line 26), and where that line holds no number (and in DORINFO1.DEF, which has
// none) the caller's name (the real name, else the alias). Outside a board, the login user. A value that names nobody, empty,
// 0 or WWIV's 999999 (a board's guest or a caller not yet known), gives no caller: the run
// draws as if without a deck.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include "host/draw/keyed_hash.h"

inline constexpr size_t kCallerKeySize = 64;

enum class CallerFrom : uint8_t {
  kNobody,
  kOption,      // --caller
  kUserKey,     // BBSDEV.DRP line 5
  kUserNumber,  // DOOR32.SYS line 5, DOOR.SYS line 26
  kName,        // the drop file's name of the caller
  kLogin,       // the login user, outside a board
};

// What a run knows of its caller; a text that is not known is null.
struct CallerFacts {
  const char* option;       // --caller
  bool drop_file;           // a drop file describes the caller
  const char* drop_format;  // its format's name, for the notes ("DOOR.SYS")
  const char* user_key;     // BBSDEV.DRP's user key
  const char* user_number;  // DOOR32.SYS's or DOOR.SYS's user number line
  int user_number_line;     // its line
  const char* real_name;
  const char* alias;
  uid_t login_uid;
};

struct Caller {
  CallerFrom from;
  char key[kCallerKeySize];  // kNobody: empty
  char why[160];             // what named the caller or nobody, for a --verbose note; never
                             // the key itself
};

// True when `value` names nobody: empty (blanks only), a number equal to 0, or 999999.
bool names_nobody(const char* value);

// Decides the caller from `facts`: --caller, else the drop file's key or number or name,
// else (with no drop file) the login user.
Caller decide_caller(const CallerFacts& facts);

// The keyed hash that names `caller` under the state directory's key; a caller of the board
// (every source but the login user) and a login user of the same text are two callers.
uint64_t caller_hash(const HashKey& key, const Caller& caller);
