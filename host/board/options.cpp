#include "host/board/options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// An option whose value names a file or a directory (`what`).
constexpr HostOption named(const char* name, const char* value, const char* help,
                           const char* HostOptions::*field, const char* what,
                           bool command_line_only = false) {
  return {.name = name, .value = value, .help = help, .kind = OptionKind::kValued,
          .command_line_only = command_line_only, .text = field, .what = what};
}

// An option whose value is a number from lowest to highest (`needs` says which); `given`, when
// not null, is set as it is taken.
constexpr HostOption number(const char* name, const char* value, const char* help,
                            int32_t HostOptions::*field, int32_t lowest, int32_t highest,
                            const char* needs, bool HostOptions::*given = nullptr) {
  return {.name = name, .value = value, .help = help, .kind = OptionKind::kValued,
          .number = field, .lowest = lowest, .highest = highest, .what = needs, .flag = given};
}

// An option whose value names the caller's character set, one of `names`; `given` is set as
// it is taken.
constexpr HostOption choice(const char* name, const char* value, const char* help,
                            Charset HostOptions::*field, const char* names,
                            bool HostOptions::*given) {
  return {.name = name, .value = value, .help = help, .kind = OptionKind::kValued,
          .charset = field, .what = names, .flag = given};
}

// An option whose value names the cookies' character set, one of `names`.
constexpr HostOption choice(const char* name, const char* value, const char* help,
                            CookieCharset HostOptions::*field, const char* names) {
  return {.name = name, .value = value, .help = help, .kind = OptionKind::kValued,
          .cookie_charset = field, .what = names};
}

constexpr HostOption flag(const char* name, const char* help, bool HostOptions::*field) {
  return {.name = name, .help = help, .kind = OptionKind::kFlag, .flag = field};
}

constexpr HostOption final_flag(const char* name, const char* help,
                                bool HostOptions::*field) {
  return {.name = name, .help = help, .kind = OptionKind::kFinal, .command_line_only = true,
          .flag = field};
}

// Every option of the host, in the order of the usage text.
constexpr HostOption kOptions[] = {
    named("base-dir", "DIR", "the host's directory (default: the working directory)",
          &HostOptions::base_dir, "a directory"),
    number("lines", "N",
           "rows of a page; 0 for no paging (default: what a telnet\n"
           "client reports, else the drop file's, else the terminal's\n"
           "rows; no paging when output is not a terminal)",
           &HostOptions::lines, 0, 32767, "a number from 0 to 32767"),
    number("columns", "N",
           "width of the caller's screen, 1 to 32767 (default: what a\n"
           "telnet client reports, else BBSDEV.DRP's, else the\n"
           "terminal's, else 80)",
           &HostOptions::columns, 1, 32767, "a number from 1 to 32767"),
    choice("charset", "cp437|utf8|ascii",
           "the caller's character set (default: cp437 with\n"
           "--dropfile or --socket unless BBSDEV.DRP names one, else\n"
           "utf8 in a UTF-8 locale, cp437 in a code page 437 one,\n"
           "else ascii)",
           &HostOptions::charset, "cp437, utf8 or ascii", &HostOptions::charset_given),
    choice("cookie-charset", "auto|cp437|utf8",
           "the character set of the cookie files\n"
           "(default: auto, each cookie by its bytes: utf8 when\n"
           "it is valid UTF-8 with a character beyond ASCII, else\n"
           "cp437)",
           &HostOptions::cookie_charset, "auto, cp437 or utf8"),
    named("dropfile", "FILE",
          "the caller's drop file from the bulletin-board system:\n"
          "DOOR.SYS, DOOR32.SYS or BBSDEV.DRP, or the node directory\n"
          "that holds it (default: the one BBSDEV_DRP names)",
          &HostOptions::dropfile, "a file"),
    number("socket", "FD", "the caller's telnet connection, as descriptor FD",
           &HostOptions::socket_fd, 0, INT32_MAX, "a descriptor number"),
    flag("raw",
         "the socket speaks no telnet, its bytes pass as they are\n"
         "(a board's passthru socket; give --lines and --columns)",
         &HostOptions::raw),
    named("log", "FILE", "append the host's messages to FILE, not standard error",
          &HostOptions::log, "a file"),
    flag("verbose", "name each cookie file or index the door could not use",
         &HostOptions::verbose),
    flag("crlf", "send each line feed as CR LF (a raw connection)", &HostOptions::crlf),
    number("clock", "SECONDS",
           "the time the door is told, in seconds since 1970; its\n"
           "draws then repeat (without it every run draws afresh)",
           &HostOptions::clock, INT32_MIN, INT32_MAX, "seconds since 1970",
           &HostOptions::clock_given),
    flag("daily",
         "a cookie of the day: every run on one local calendar\n"
         "day draws the same cookie of an index, the next day\n"
         "another; not with --clock",
         &HostOptions::daily),
    number("timeout", "SECONDS",
           "how long a prompt waits for an answer, 1 to 3600\n"
           "(default: 200, never past a drop file's time left)",
           &HostOptions::timeout, 1, 3600, "seconds from 1 to 3600"),
    named("config", "FILE",
          "read the settings from FILE (default: the installation's\n"
          "etc/vandrel/doorhost.conf); the command line wins",
          &HostOptions::config, "a file", true),
    final_flag("help", "show this text", &HostOptions::help),
    final_flag("version", "show the host's version", &HostOptions::version),
};

constexpr size_t kOptionCount = sizeof kOptions / sizeof kOptions[0];
static_assert(kOptionCount <= kMostOptions,
              "HostOptions::from holds a source for each option of the table");

// The usage text fits a terminal of 80 columns, a caller's and a sysop's alike.
constexpr char kUsageHead[] =
    "usage: doorhost [options] DOOR [ARG...]\n"
    "Loads the door file DOOR and runs it on this terminal, or for a bulletin-board\n"
    "system on its pseudo-terminal or the caller's socket. ARGs go to the door.\n"
    "\n";

constexpr char kUsageTail[] =
    "\n"
    "A page counts the rows the output takes on the screen: a line wider than the\n"
    "screen takes as many rows as it wraps to, the banner counts toward the first\n"
    "page. When a page is full and more follows, \"More (Y/n/=)?\" asks: Y, Enter or\n"
    "Space show another page, = shows the rest, N, S, Q, Ctrl-C, Ctrl-K or Ctrl-X\n"
    "stop. Keys that are no answer are passed over; they do not make the prompt\n"
    "wait longer.\n"
    "With --charset ascii, or a drop file that tells of no ANSI (DOOR.SYS NG or 7E,\n"
    "DOOR32.SYS emulation 0, BBSDEV.DRP N), ANSI escape sequences and control bytes\n"
    "other than CR, LF, tab and backspace are not written.\n"
    "\n"
    "Exit status: 0 when the door returned, 255 when it ended early, 3 when the\n"
    "caller was lost, 2 when it could not run.\n";

// The column at which the usage text's descriptions begin.
constexpr int kHelpColumn = 22;

// Matches `arg` against "--NAME" and "--NAME=VALUE" of `option`; *inline_value is set to
// the text after '=', or null for the first form.
bool matches(const HostOption& option, const char* arg, const char** inline_value) {
  if (arg[0] != '-' || arg[1] != '-') return false;
  const size_t length = strlen(option.name);
  if (strncmp(arg + 2, option.name, length) != 0) return false;
  const char end = arg[2 + length];
  if (end == '\0') {
    *inline_value = nullptr;
    return true;
  }
  if (end != '=') return false;
  *inline_value = arg + 2 + length + 1;
  return true;
}

// The source of the option whose `slot` in the table names `field`.
template <typename T>
Source source_by_slot(const HostOptions& options, T HostOptions::*HostOption::*slot,
                      T HostOptions::*field) {
  for (size_t i = 0; i < kOptionCount; ++i) {
    if (kOptions[i].*slot == field) return options.from[i];
  }
  return Source::kDefault;
}

}  // namespace

const HostOption* host_options(size_t* count) {
  *count = kOptionCount;
  return kOptions;
}

const HostOption* find_host_option(const char* name) {
  for (const HostOption& option : kOptions) {
    if (strcmp(option.name, name) == 0) return &option;
  }
  return nullptr;
}

bool take_option(const HostOption& option, const char* value, const char* shown,
                 HostOptions* options, char* message, size_t message_size) {
  if (option.text != nullptr) {
    if (value == nullptr || *value == '\0') {
      snprintf(message, message_size, "%s needs %s", shown, option.what);
      return false;
    }
    options->*option.text = value;
    return true;
  }
  bool taken = false;
  if (option.number != nullptr) {
    long long number = 0;
    taken = parse_number(value, option.lowest, option.highest, &number);
    if (taken) options->*option.number = static_cast<int32_t>(number);
  } else if (option.charset != nullptr) {
    taken = charset_named(value, &(options->*option.charset));
  } else if (option.cookie_charset != nullptr) {
    taken = cookie_charset_named(value, &(options->*option.cookie_charset));
  }
  if (!taken) {
    snprintf(message, message_size, "%s needs %s, not '%s'", shown, option.what,
             value != nullptr ? value : "");
    return false;
  }
  if (option.flag != nullptr) options->*option.flag = true;
  return true;
}

void options_init(HostOptions* options) {
  *options = HostOptions{};
  options->lines = -1;
  options->socket_fd = -1;
  for (Source& from : options->from) from = Source::kDefault;
}

void combine_options(const HostOptions& command_line, const HostOptions& settings_file,
                     HostOptions* options) {
  options_init(options);
  for (size_t i = 0; i < kOptionCount; ++i) {
    const HostOption& option = kOptions[i];
    const HostOptions& winner =
        wins_over(command_line.from[i], settings_file.from[i]) ? command_line : settings_file;
    // Every field the option stores in, its flag of being given included.
    if (option.text != nullptr) options->*option.text = winner.*option.text;
    if (option.number != nullptr) options->*option.number = winner.*option.number;
    if (option.charset != nullptr) options->*option.charset = winner.*option.charset;
    if (option.cookie_charset != nullptr) {
      options->*option.cookie_charset = winner.*option.cookie_charset;
    }
    if (option.flag != nullptr) options->*option.flag = winner.*option.flag;
    options->from[i] = winner.from[i];
  }
  options->door_index = command_line.door_index;
}

Source source_of(const HostOptions& options, int32_t HostOptions::*field) {
  return source_by_slot(options, &HostOption::number, field);
}

Source source_of(const HostOptions& options, Charset HostOptions::*field) {
  return source_by_slot(options, &HostOption::charset, field);
}

Source source_of(const HostOptions& options, const char* HostOptions::*field) {
  return source_by_slot(options, &HostOption::text, field);
}

bool charset_named(const char* name, Charset* charset) {
  struct Name {
    const char* name;
    Charset charset;
  };
  static constexpr Name kNames[] = {
      {"cp437", Charset::kCp437}, {"ibm437", Charset::kCp437}, {"437", Charset::kCp437},
      {"utf8", Charset::kUtf8},   {"utf-8", Charset::kUtf8},   {"ascii", Charset::kAscii},
      {"us-ascii", Charset::kAscii},
  };
  if (name == nullptr) return false;
  for (const Name& known : kNames) {
    if (strcasecmp(name, known.name) == 0) {
      *charset = known.charset;
      return true;
    }
  }
  return false;
}

bool cookie_charset_named(const char* name, CookieCharset* charset) {
  if (name != nullptr && strcasecmp(name, "auto") == 0) {
    *charset = CookieCharset::kAuto;
    return true;
  }
  Charset named_charset;
  if (!charset_named(name, &named_charset) || named_charset == Charset::kAscii) return false;
  *charset = named_charset == Charset::kUtf8 ? CookieCharset::kUtf8 : CookieCharset::kCp437;
  return true;
}

bool parse_number(const char* text, long long lowest, long long highest, long long* out) {
  if (text == nullptr) return false;
  // strtoll would pass over leading white space and take a '+'.
  const char* digits = text[0] == '-' && lowest < 0 ? text + 1 : text;
  if (*digits < '0' || *digits > '9') return false;
  errno = 0;
  char* end = nullptr;
  const long long value = strtoll(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < lowest || value > highest) return false;
  *out = value;
  return true;
}

bool parse_options(int argc, char** argv, HostOptions* options, char* message,
                   size_t message_size) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (strcmp(arg, "--") == 0) {
      if (i + 1 >= argc) break;
      options->door_index = i + 1;
      return true;
    }
    if (arg[0] != '-' || arg[1] == '\0') {
      options->door_index = i;
      return true;
    }
    const HostOption* option = nullptr;
    const char* value = nullptr;
    for (const HostOption& candidate : kOptions) {
      if (matches(candidate, arg, &value)) {
        option = &candidate;
        break;
      }
    }
    if (option == nullptr) {
      snprintf(message, message_size, "unknown option %s", arg);
      return false;
    }
    char shown[64];
    snprintf(shown, sizeof shown, "--%s", option->name);
    if (option->kind != OptionKind::kValued) {
      if (value != nullptr) {
        snprintf(message, message_size, "%s takes no value", shown);
        return false;
      }
      options->*option->flag = true;
      options->from[option - kOptions] = Source::kCommandLine;
      if (option->kind == OptionKind::kFinal) return true;
      continue;
    }
    if (value == nullptr && i + 1 < argc) value = argv[++i];
    if (!take_option(*option, value, shown, options, message, message_size)) return false;
    options->from[option - kOptions] = Source::kCommandLine;
  }
  snprintf(message, message_size, "no door file given");
  return false;
}

void print_usage(FILE* out) {
  fputs(kUsageHead, out);
  for (const HostOption& option : kOptions) {
    int width = fprintf(out, "  --%s", option.name);
    if (option.value != nullptr) width += fprintf(out, " %s", option.value);
    // A long option and its value push the description two spaces past them.
    fprintf(out, "%*s", width < kHelpColumn ? kHelpColumn - width : 2, "");
    for (const char* line = option.help; *line != '\0';) {
      const char* end = strchr(line, '\n');
      const int length = end != nullptr ? static_cast<int>(end - line)
                                         : static_cast<int>(strlen(line));
      fprintf(out, "%.*s\n", length, line);
      if (end == nullptr) break;
      line = end + 1;
      fprintf(out, "%*s", kHelpColumn, "");
    }
  }
  fputs(kUsageTail, out);
}
