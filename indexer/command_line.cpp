#include "indexer/command_line.h"

#include <climits>
#include <csignal>
#include <cstring>
#include <unistd.h>

#include "dos/console.h"
#include "dos/find.h"
#include "dos/name_case.h"
#include "dos/wildcard.h"
#include "formats/cookie_format.h"
#include "indexer/check.h"
#include "indexer/index_builder.h"
#include "indexer/index_writer.h"

namespace {

constexpr char kBanner[] = "\nVRidx Vandrel indexer program v.01\xE1\n";
constexpr char kAuthorship[] = "Copyright (c) 2026 the Vandrel developers\n";
constexpr char kUsage[] = "Vridx <file_to_index1..file_to_indexn> (wildcards ok)\n";
constexpr char kOptions[] = "Vridx --help | --version | --check [file...]\n";
// The cookie file the door shows a cookie of when it cannot show the one asked for.
constexpr char kDefaultCookieFile[] = "DEFAULT.APH";

FindData find_data;

// The search pattern of `argument` in `pattern`, and its directory in `path` as this system
// writes it, DOS backslashes turned into '/': found names come bare, and go after it.
// Returns the directory's length, or -1 (named) when the argument is too long.
long pattern_and_directory(const char* argument, char* pattern, char* path) {
  if (!make_search_pattern(argument, pattern, PATH_MAX)) {
    console_printf("\nName too long: %s", argument);
    return -1;
  }
  const size_t dir_length = dos_directory_length(pattern);
  for (size_t i = 0; i < dir_length; ++i) path[i] = pattern[i] == '\\' ? '/' : pattern[i];
  path[dir_length] = '\0';
  return static_cast<long>(dir_length);
}

// Puts the found name after the directory in `path`; false (named) when it does not fit.
bool join_found(char* path, size_t dir_length, const char* name) {
  const size_t name_length = strlen(name);
  if (dir_length + name_length + 1 > PATH_MAX) {
    console_printf("\nName too long: %.*s%s", static_cast<int>(dir_length), path, name);
    return false;
  }
  memcpy(path + dir_length, name, name_length + 1);
  return true;
}

// Names an argument that matches no cookie file; `name_pattern` is its pattern's name part.
void report_no_match(const char* argument, const char* name_pattern) {
  if (dos_pattern_is_cut(name_pattern)) {
    char read[kDosBaseLength + 1 + kDosExtensionLength + 1];
    dos_pattern_as_read(name_pattern, read, sizeof read);
    console_printf("\nNo cookie file matches %s (read as %s: a name counts to 8 characters, as "
                   "the door cuts it)",
                   argument, read);
  } else {
    console_printf("\nNo cookie file matches %s", argument);
  }
}

// Checks every file that `argument` matches (check.h). Returns false unless each was read
// and its index is current, or when none matches.
bool check_matches(const char* argument) {
  char pattern[PATH_MAX], path[PATH_MAX];
  const long length = pattern_and_directory(argument, pattern, path);
  if (length < 0) return false;
  const size_t dir_length = static_cast<size_t>(length);
  bool all_current = true, any = false;
  for (int found = find_first(pattern, &find_data); found == 0; found = find_next(&find_data)) {
    any = true;
    if (!join_found(path, dir_length, find_data.name)) {
      all_current = false;
      continue;
    }
    const CheckResult result = check_cookie_file(path, &find_data);
    all_current = all_current && result.readable && result.index_current;
  }
  find_close(&find_data);
  if (!any) report_no_match(argument, pattern + dir_length);
  return all_current && any;
}

// Indexes every file that `argument` matches. Returns false if any could not be indexed, or
// when none matches.
bool index_matches(const char* argument) {
  char pattern[PATH_MAX], path[PATH_MAX];
  const long length = pattern_and_directory(argument, pattern, path);
  if (length < 0) return false;
  const size_t dir_length = static_cast<size_t>(length);
  bool all_indexed = true;
  bool any = false;
  // A pattern of every cookie file of a directory: that directory is a board's cookie folder.
  const bool whole_directory = dos_names_equal(pattern + dir_length, "*.aph");
  bool has_default = false;
  // Held from before the directory is read to the last file's index; the directory is read
  // and its files opened through the descriptor the lock was taken on.
  const int locked = lock_cookie_directory(path);
  for (int found = locked >= 0 ? find_first_in(locked, pattern + dir_length, &find_data) : -1;
       found == 0; found = find_next(&find_data)) {
    any = true;
    has_default = has_default || dos_names_equal(find_data.name, kDefaultCookieFile);
    if (!join_found(path, dir_length, find_data.name)) {
      all_indexed = false;
      continue;
    }
    if (index_listed_cookie_file(path, &find_data) != 0) all_indexed = false;
  }
  find_close(&find_data);
  if (locked >= 0) close(locked);
  if (!any) report_no_match(argument, pattern + dir_length);
  if (any && whole_directory && !has_default) {
    console_printf("\nno %.*s%s: the door shows a cookie of it when it cannot show the one "
                   "asked for",
                   static_cast<int>(dir_length), path, kDefaultCookieFile);
  }
  return all_indexed && any;
}

// A signal that ends the program leaves the old index as it was and no temporary file.
void end_on_signal(int signal_number) {
  remove_unfinished_index();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigaction(signal_number, &action, nullptr);
  raise(signal_number);
}

void clean_up_on_signals() {
  struct sigaction action {};
  sigset_t terminating;
  terminating_signals(&terminating);
  action.sa_handler = end_on_signal;
  action.sa_mask = terminating;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    struct sigaction before {};
    if (sigismember(&terminating, signal_number) != 1) continue;
    // A signal ignored by whoever started vridx (nohup) stays ignored.
    if (sigaction(signal_number, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
    sigaction(signal_number, &action, nullptr);
  }
  // Past a file-size limit a write then fails with EFBIG, reported like a full disk,
  // instead of the signal ending the program halfway.
  signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

bool make_search_pattern(const char* argument, char* out, size_t capacity) {
  return dos_with_extension(argument, kIndexerCookieExtension, out, capacity);
}

int vridx_main(int argc, char** argv) {
  console_open_stdout();
  if (argc == 2 && strcmp(argv[1], "--version") == 0) {
    console_printf("vridx %s\n", VANDREL_VERSION);
    return console_finish() == 0 ? 0 : 1;
  }
  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    console_printf(kBanner);
    console_printf(kAuthorship);
    console_printf(kUsage);
    console_printf(kOptions);
    return console_finish() == 0 ? 0 : 1;
  }
  if (argc >= 2 && strcmp(argv[1], "--check") == 0) {
    // Every cookie file of the working directory when no pattern is given.
    static char every[] = "*";
    char* every_file[] = {every};
    const int count = argc > 2 ? argc - 2 : 1;
    char** patterns = argc > 2 ? argv + 2 : every_file;
    int status = 0;
    for (int i = 0; i < count; ++i) {
      if (!check_matches(patterns[i])) status = 1;
    }
    if (console_finish() != 0) status = 1;
    return status;
  }
  if (argc < 2) {
    console_printf(kBanner);
    console_printf(kAuthorship);
    console_printf(kUsage);
    console_finish();
    return 255;
  }
  clean_up_on_signals();
  console_printf(kBanner);
  console_printf(kAuthorship);
  console_printf("\n");
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    if (!index_matches(argv[i])) status = 1;
  }
  if (console_finish() != 0) status = 1;
  return status;
}
