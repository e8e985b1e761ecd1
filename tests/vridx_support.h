// What the end-to-end tests of vridx share: the worked example and its index, what vridx
// writes, and a run of it.
#pragma once

#include <string>
#include <vector>

#include "testing/cookie_index.h"
#include "testing/e2e_support.h"

using Names = std::vector<std::string>;

// The worked example: a cookie file of two cookies, and the index vridx makes for it.
inline const std::string kJokes = "**\r\nRain today.\r\nSun tomorrow.\r\n**\r\nKeep calm.\r\n";
inline const std::string kJokesIndex = index_of({4, 36});

// What vridx writes first on every run.
inline const std::string kBanner =
    "\nVRidx Vandrel indexer program v.01\xE1\nCopyright (c) 2026 the Vandrel developers\n";

// What vridx writes for the cookie file `name` of `count` cookies.
inline std::string summary(const std::string& name, int count) {
  return "\nProcessing " + name + " \n " + std::to_string(count) + " Cookies were indexed";
}

// Runs vridx with `args` in directory `cwd` under the locale `locale`.
inline RunResult vridx(const Names& args, const std::string& cwd,
                       const std::string& locale = "C") {
  Names argv = {VRIDX_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, cwd, "", {"LC_ALL=" + locale});
}
