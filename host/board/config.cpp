#include "host/board/config.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "formats/cookie_format.h"
#include "host/services/door_search.h"
#include "host/services/dos_path.h"
#include "paths/follow.h"

namespace {

// The installation's settings file below its configuration folder.
constexpr char kSettingsBelowEtc[] = "/vandrel/doorhost.conf";

bool is_blank(char c) { return c == ' ' || c == '\t'; }

char* skip_blanks(char* text) {
  while (is_blank(*text)) ++text;
  return text;
}

// Cuts the blanks (and CRs) off the end of text[0..length-1].
void cut_trailing_blanks(char* text, size_t length) {
  while (length > 0 && (is_blank(text[length - 1]) || text[length - 1] == '\r')) --length;
  text[length] = '\0';
}

bool line_error(char* message, size_t message_size, const char* file_name, int line,
                const char* what) {
  snprintf(message, message_size, "%s:%d: %s", file_name, line, what);
  return false;
}

// A value is taken as written, to the end of its line. What a shell or another program's
// settings would make of it reads otherwise here, and is refused with the value that was
// meant: a '#' after a blank (no comment: comments take lines of their own), quotes (no
// quoting: they would be part of it) and a leading '~' (no home directory). Returns false
// with `what` filled for such a value of the setting `name`.
bool value_as_written(const char* name, const char* value, char* what, size_t what_size) {
  const char* problem = nullptr;
  // What was meant: the value before a comment, unquoted, its ~ the home directory.
  char meant[kHostPathSize];
  snprintf(meant, sizeof meant, "%s", value);
  for (char* at = meant; *at != '\0'; ++at) {
    if (at != meant && *at == '#' && is_blank(at[-1])) {
      problem = "a # after a blank is no comment here (a comment takes a line of its own)";
      *at = '\0';
      cut_trailing_blanks(meant, strlen(meant));
      break;
    }
  }
  size_t length = strlen(meant);
  if (length > 0 && (meant[0] == '"' || meant[0] == '\'')) {
    if (problem == nullptr) problem = "quotes here would be part of the value";
    const char quote = meant[0];
    memmove(meant, meant + 1, length--);
    if (length > 0 && meant[length - 1] == quote) meant[--length] = '\0';
  }
  bool meant_known = true;
  if (meant[0] == '~') {
    if (problem == nullptr) problem = "~ is no home directory here";
    const char* home = getenv("HOME");
    meant_known = home != nullptr && home[0] == '/' && (meant[1] == '\0' || meant[1] == '/');
    if (meant_known) {
      char expanded[sizeof meant];
      snprintf(expanded, sizeof expanded, "%s%s", home, meant + 1);
      memcpy(meant, expanded, sizeof meant);
    }
  }
  if (problem == nullptr) return true;
  if (!meant_known) {
    snprintf(what, what_size, "%s: %s: write the whole path", name, problem);
  } else {
    snprintf(what, what_size, "%s: %s: write %s = %.300s", name, problem, name, meant);
  }
  return false;
}

// Sets the option of one line `NAME = VALUE` (blanks cut off both ends). Returns false with
// `what` filled otherwise.
bool take_setting(char* line, int line_number, int* set_on, HostOptions* options, char* what,
                  size_t what_size) {
  char* equals = strchr(line, '=');
  if (equals == nullptr) {
    snprintf(what, what_size, "no '=' in '%.80s': a setting is NAME = VALUE", line);
    return false;
  }
  const char* value = skip_blanks(equals + 1);
  cut_trailing_blanks(line, static_cast<size_t>(equals - line));
  const char* name = line;
  if (*name == '\0') {
    snprintf(what, what_size, "no NAME before '='");
    return false;
  }
  const HostOption* option = find_host_option(name);
  if (option == nullptr) {
    snprintf(what, what_size, "no setting is named '%.80s'%s", name,
             name[0] == '-' ? " (a NAME is the option's without its dashes)" : "");
    return false;
  }
  if (option->command_line_only) {
    snprintf(what, what_size, "%s is taken from the command line only", name);
    return false;
  }
  size_t count = 0;
  const size_t index = static_cast<size_t>(option - host_options(&count));
  if (set_on[index] != 0 && option->list == nullptr) {
    snprintf(what, what_size, "%s is set already on line %d", name, set_on[index]);
    return false;
  }
  set_on[index] = line_number;
  if (!value_as_written(name, value, what, what_size)) return false;
  options->settings_line[index] = line_number;
  if (option->kind == OptionKind::kValued) {
    if (!take_option(*option, value, name, options, what, what_size)) return false;
    options->from[index] = Source::kSettingsFile;
    return true;
  }
  if (strcmp(value, "yes") == 0 || strcmp(value, "no") == 0) {
    options->*option->flag = value[0] == 'y';
    options->from[index] = Source::kSettingsFile;
    return true;
  }
  snprintf(what, what_size, "%s takes yes or no, not '%.80s'", name, value);
  return false;
}

}  // namespace

bool parse_settings(char* text, size_t size, const char* file_name, HostOptions* options,
                    char* message, size_t message_size) {
  size_t count = 0;
  host_options(&count);
  // The line each option was set on.
  int set_on[kMostOptions] = {};
  if (count > kMostOptions) {
    snprintf(message, message_size, "%s: the host has more options than it can track",
             file_name);
    return false;
  }
  options->settings_file = file_name;
  int line_number = 0;
  // A byte order mark, as an editor writes one before UTF-8 text, is no part of the first line.
  size_t at = has_byte_order_mark(text, size) ? kByteOrderMarkSize : 0;
  while (at < size) {
    ++line_number;
    char* line = text + at;
    const char* end = static_cast<const char*>(memchr(line, '\n', size - at));
    const size_t length = end != nullptr ? static_cast<size_t>(end - line) : size - at;
    at += length + 1;
    if (memchr(line, '\0', length) != nullptr) {
      return line_error(message, message_size, file_name, line_number, "a zero byte");
    }
    cut_trailing_blanks(line, length);
    line = skip_blanks(line);
    if (*line == '\0' || *line == '#') continue;
    char what[kHostPathSize];
    if (!take_setting(line, line_number, set_on, options, what, sizeof what)) {
      return line_error(message, message_size, file_name, line_number, what);
    }
  }
  return true;
}

// What stands in a settings file's place, when it is no regular file: a FIFO or a device would
// block the run or never end, and is refused before it is opened. The null device reads as an
// empty file (--config /dev/null: no settings). Null when `info` is a file to read.
const char* not_a_settings_file(const struct stat& info) {
  if (S_ISREG(info.st_mode)) return nullptr;
  if (S_ISCHR(info.st_mode) && info.st_rdev == makedev(1, 3)) return nullptr;
  if (S_ISDIR(info.st_mode)) return "is a directory";
  if (S_ISFIFO(info.st_mode)) return "is a FIFO, not a regular file";
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "is a device, not a regular file";
  return "is not a regular file";
}

bool read_settings_file(const char* path, bool required, SettingsText* text,
                        HostOptions* options, char* message, size_t message_size) {
  snprintf(text->path, sizeof text->path, "%s", path);
  // The file is found by the rule of paths/follow.h, and judged before it is opened.
  PathPlace place;
  int error = path_locate(AT_FDCWD, path, &place);
  if (error == 0 && !place.exists) error = ENOENT;
  const char* refused = error == 0 ? not_a_settings_file(place.st) : nullptr;
  int fd = -1;
  if (error == 0 && refused == nullptr) {
    error = path_open_place(&place, O_RDONLY | O_NONBLOCK, 0, &fd);
  }
  path_place_close(&place);
  struct stat info = {};
  if (fd >= 0 && fstat(fd, &info) == 0) refused = not_a_settings_file(info);
  if (error != 0) {
    if (error == ENOENT && !required) return true;
    snprintf(message, message_size, "settings file %s: %s", path, path_error_text(error));
    return false;
  }
  if (refused != nullptr) {
    if (fd >= 0) close(fd);
    snprintf(message, message_size, "settings file %s %s", path, refused);
    return false;
  }
  size_t size = 0;
  for (;;) {
    // One byte past the largest file tells a file that is too large.
    const ssize_t n = read(fd, text->bytes + size, sizeof text->bytes - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      close(fd);
      snprintf(message, message_size, "settings file %s: %s", path, strerror(error));
      return false;
    }
    if (n == 0) break;
    size += static_cast<size_t>(n);
    if (size > kLargestSettingsFile) {
      close(fd);
      snprintf(message, message_size, "settings file %s is larger than %zu bytes", path,
               kLargestSettingsFile);
      return false;
    }
  }
  close(fd);
  return parse_settings(text->bytes, size, text->path, options, message, message_size);
}

bool settings_path_for(const char* program_dir, const char* prefix_from_bin, char* out,
                       size_t out_size) {
  char prefix[kHostPathSize];
  const size_t length = strlen(program_dir);
  if (length >= sizeof prefix) return false;
  memcpy(prefix, program_dir, length + 1);
  // Each ".." of the way from the program's folder up to the prefix cuts a folder off.
  for (const char* step = prefix_from_bin; *step != '\0';) {
    if (strncmp(step, "..", 2) != 0 || (step[2] != '/' && step[2] != '\0')) return false;
    step += step[2] == '/' ? 3 : 2;
    char* slash = strrchr(prefix, '/');
    if (slash == nullptr) return false;
    *slash = '\0';
  }
  // The configuration of /usr lies in /etc, as the file system's layout has it.
  const char* etc = strcmp(prefix, "/usr") == 0 ? "" : prefix;
  const int written = snprintf(out, out_size, "%s/etc%s", etc, kSettingsBelowEtc);
  return written > 0 && static_cast<size_t>(written) < out_size;
}

bool installed_settings_path(char* out, size_t out_size) {
  char program[kHostPathSize];
  if (!program_dir(program, sizeof program)) return false;
  return settings_path_for(program, VANDREL_PREFIX_FROM_BIN, out, out_size);
}
