// A lean host for fuzzing the door: the kit's service table over one global state, with the
// files in memory, the generator's values and the paging answers taken from the fuzz input,
// and a bound on the number of calls. A call that breaks the table's rules (a handle that is
// not open, an unknown open mode, a path outside the cookie directory) fails the run at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kit/door_kit.h"

// More calls than any run over the fuzz inputs needs; the door is looping forever then.
inline constexpr size_t kCallLimit = 100000;

// A block read of a file opened in binary mode: where it started and what it returned.
struct BlockRead {
  std::string path;
  int64_t position;
  size_t items;
};

struct DoorHostFake {
  const char* base_dir;                      // what host_base_dir() gives the door; may be null
  std::map<std::string, std::string> files;  // contents by exact path
  std::vector<int16_t> random_values;        // host_random's answers in order; then 0
  std::vector<uint8_t> paging_answers;       // host_paging_check's answers in order; then 0
  int32_t time;                              // host_get_time's answer

  size_t calls;
  bool runaway;  // the call limit was reached and the run ended through door_exit
  size_t random_used;
  size_t paging_checks;
  size_t paging_stop;  // the number (from 1) of the first check that said stop; 0 if none
  int paging_begins;
  int pauses;
  int open_files;
  std::string output;  // everything host_print wrote
  std::vector<BlockRead> block_reads;
};

extern DoorHostFake door_host;

// Empties the state, closing every file the last run left open.
void door_host_reset();

// Binds the door to the fake table and runs it with entry 0 "VANDREL" and then `args`
// (each a C string); returns door_kit_entry's result.
int16_t door_host_run(const std::vector<std::string>& args);
