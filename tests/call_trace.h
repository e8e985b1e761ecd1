// The system calls of a run, as strace writes them, for the tests that kill a run at each of
// its calls in turn.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

// One system call of a run: its name, and how many calls of that name came before it and it,
// as strace's fault injection counts them (`when`).
struct Call {
  std::string name;
  int occurrence;
  bool operator==(const Call&) const = default;
};

// Calls that change only the memory of the process. How many a run makes depends on where its
// heap and maps begin, which differs from run to run (an emulator's own allocations most of
// all), and a run killed at one touches no file: they are no point to kill a run at, and
// counting them would put the kills of the other calls off.
inline bool is_memory_call(const std::string& name) {
  return name == "brk" || name == "mmap" || name == "mmap2" || name == "munmap" ||
         name == "mremap" || name == "mprotect" || name == "madvise";
}

// The calls of `trace` (strace's lines) from the first whose line holds `marker` on, memory
// calls left out.
inline std::vector<Call> calls_from(const std::string& trace, const std::string& marker) {
  std::vector<Call> calls;
  std::map<std::string, int> seen;
  bool started = false;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    const size_t paren = line.find('(');
    if (paren == std::string::npos || paren == 0) continue;
    const std::string name = line.substr(0, paren);
    if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos) {
      continue;  // "+++ exited", "--- SIG..."
    }
    const int occurrence = ++seen[name];
    started = started || line.find(marker) != std::string::npos;
    if (started && !is_memory_call(name)) calls.push_back({name, occurrence});
  }
  return calls;
}

// The calls one to a line, "NAME #OCCURRENCE", for comparing two runs.
inline std::string text_of(const std::vector<Call>& calls) {
  std::string text;
  for (const Call& call : calls) text += call.name + " #" + std::to_string(call.occurrence) + "\n";
  return text;
}
