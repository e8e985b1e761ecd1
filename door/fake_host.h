// A host for the door's tests: a service table of plain functions over one global state,
// holding files in memory and recording every call the door makes.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "kit/door_kit.h"

// One service call: its number and its arguments (and for some, its result) as text.
struct FakeCall {
  uint8_t service;
  std::vector<std::string> args;
};

struct FakeHost {
  std::string base_dir;                        // what host_base_dir() gives the door
  std::map<std::string, std::string> files;    // contents by exact path
  std::deque<int16_t> random_values;           // host_random's answers, in order; then 0
  std::deque<uint8_t> paging_answers;          // host_paging_check's answers; then 0
  int32_t time = 0x12345678;                   // host_get_time's answer
  std::vector<FakeCall> calls;
  std::string output;                          // everything host_print wrote
  std::vector<uint16_t> seeds;
  int open_handles = 0;
  int pause_calls = 0;
};

extern FakeHost fake;

// Empties the state and sets the host directory.
void fake_reset(const std::string& base_dir = "C:\\BBS\\");

// The path of a cookie file or index of `name` under the fake host's directory.
std::string cookie_path(const std::string& name, const char* extension);

// Adds the pair <name>.APH with `cookies` and <name>.IDX with `index`.
void add_pair(const std::string& name, const std::string& cookies, const std::string& index);

// The bytes of an index holding `offsets` in order.
std::string index_of(const std::vector<int32_t>& offsets);

// Binds the door to the fake table and runs it with entry 0 "VANDREL" and then `args`;
// returns door_kit_entry's result.
int16_t run_door(const std::vector<std::string>& args);

// The argument lists of the recorded calls of `service`, in order.
std::vector<std::vector<std::string>> calls_of(HostService service);

// The paths the door asked to open, in order.
std::vector<std::string> opened_paths();
