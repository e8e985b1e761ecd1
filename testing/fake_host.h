// A scripted host for the door's unit tests and its fuzz target: the kit's service table of
// plain functions over one global state. The script holds the files in memory, the
// generator's values, the paging answers and the clock; the host records every call the
// door makes and what it wrote. A call that breaks the table's rules (a handle that is not
// open, an unknown open mode, a path outside the cookie directory, a call beyond the bound
// that catches a door looping for ever) is reported through the broken-rule handler, and
// the run then ends through door_exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kit/door_kit.h"

// More calls than any run of the tests or the fuzz inputs needs: the door is looping then.
inline constexpr size_t kCallLimit = 100000;

// One service call: its number and its arguments (and for some, its result) as text.
struct FakeCall {
  uint8_t service;
  std::vector<std::string> args;
};

// A block read of a file opened in binary mode: where it started and what it returned.
struct BlockRead {
  std::string path;
  int64_t position;
  size_t items;
};

struct FakeHost {
  // The script.
  std::string base_dir;                        // what host_base_dir() gives the door...
  bool no_base_dir = false;                    // ... or the null pointer
  std::map<std::string, std::string> files;    // contents by exact path
  std::vector<int16_t> random_values;          // host_random's answers, in order; then 0
  std::vector<uint8_t> paging_answers;         // host_paging_check's answers; then 0
  int32_t time = 0x12345678;                   // host_get_time's answer

  // What the door did.
  std::vector<FakeCall> calls;
  std::string output;                          // everything host_print wrote
  std::vector<uint16_t> seeds;
  std::vector<BlockRead> block_reads;
  size_t random_used = 0;
  size_t paging_checks = 0;
  size_t paging_stop = 0;   // the number (from 1) of the first check that said stop; 0: none
  int paging_begins = 0;
  int open_handles = 0;
  int pause_calls = 0;
};

extern FakeHost fake;

// Receives the description of a broken rule. The default prints it and aborts, which a
// fuzzer records as a crash; a test suite records a failure instead.
using BrokenRuleHandler = void (*)(const char* message);
void fake_on_broken_rule(BrokenRuleHandler handler);

// Empties the state, closing every file the last run left open, and sets the host directory.
void fake_reset(const std::string& base_dir = "C:\\BBS\\");

// The path of a cookie file or index of `name` under the fake host's directory.
std::string cookie_path(const std::string& name, const char* extension);

// Adds the pair <name>.APH with `cookies` and <name>.IDX with `index`.
void add_pair(const std::string& name, const std::string& cookies, const std::string& index);

// Binds the door to the fake table and runs it with entry 0 "VANDREL" and then `args`;
// returns door_kit_entry's result (-1 also after a broken rule).
int16_t run_door(const std::vector<std::string>& args);

// The argument lists of the recorded calls of `service`, in order.
std::vector<std::vector<std::string>> calls_of(HostService service);

// The paths the door asked to open, in order.
std::vector<std::string> opened_paths();
