// The host's options: doorhost [options] DOOR [ARG...]
//
// Options come before DOOR; DOOR and everything after it belong to the door. Each option
// that takes a value takes it as the next entry or after '=' (--lines=24). Every option is
// declared once, in the table of options.cpp, which serves the command line, the settings
// file (its lines are named as the long options) and the usage text, and from which the
// build writes the options' entries of the manual page and the settings file's comments
// (option_docs.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "formats/charset.h"
#include "host/board/precedence.h"

// The most options the table may hold.
inline constexpr size_t kMostOptions = 64;
// The most values an option given more than once (--group) keeps.
inline constexpr size_t kMostTexts = 32;

// The values of an option given more than once, in the order given.
struct TextList {
  uint16_t count;
  const char* text[kMostTexts];
};

// What the command line or the settings file says, before the run decides what it means
// for this caller (host/services/services.h, HostSettings).
struct HostOptions {
  const char* base_dir;  // --base-dir, or null for the working directory
  int32_t lines;         // --lines, or -1 for the terminal's rows
  int32_t columns;       // --columns, or 0 for the terminal's width
  int32_t timeout;       // --timeout in seconds, or 0 for the host's own
  bool charset_given;
  Charset charset;       // --charset, when charset_given
  CookieCharset cookie_charset;  // --cookie-charset; kAuto unless given
  const char* dropfile;  // --dropfile, or null
  bool crlf;             // --crlf
  bool clock_given;
  int32_t clock;         // --clock, when clock_given
  bool daily;            // --daily
  bool deck;             // --deck
  const char* state_dir;  // --state-dir, or null
  bool fit;              // --fit
  TextList groups;       // every --group
  const char* rated;     // --rated, or null
  bool rated_level_given;
  int32_t rated_level;   // --rated-level, when rated_level_given
  const char* caller;    // --caller, or null
  const char* log;       // --log, or null: messages on standard error
  int32_t socket_fd;     // --socket, or -1: the caller on standard input and output
  bool raw;              // --raw: the socket speaks no telnet
  bool verbose;          // --verbose
  const char* config;    // --config, or null for the installation's settings file
  bool help;             // --help
  bool version;          // --version
  int door_index;        // index in argv of DOOR; 0 when help or version ends parsing early
  // Where each option of the table (by its index there) was taken from: kCommandLine,
  // kSettingsFile, or kDefault when it was not given.
  Source from[kMostOptions];
  // The settings file read, or null, and the line of it that set each option (0: none).
  const char* settings_file;
  int settings_line[kMostOptions];
};

// How an option takes its place on the command line and in the settings file.
enum class OptionKind : uint8_t {
  kValued,      // takes a value
  kFlag,        // takes none on the command line; `yes` or `no` in the settings file
  kFinal,       // a flag of the command line alone that ends it (--help, --version)
};

// What is told of an option: the usage text, the manual page and the settings file each
// make theirs from these, so that each fact of an option is written here alone.
//
// `help` and `defaults_to` are plain text, a phrase each, in lower case as the usage text
// shows them: there `--name` names an option, the option's placeholder (FILE) its value, and
// one of its choices (utf8) that choice; the manual page sets these in bold or italics.
// `{range}` in `help`, `manual` and HostOption::what stands for a number option's range,
// "LOWEST to HIGHEST"; an option whose range is told (option_has_range) tells it in `help` or
// `manual`. `{choices}` there stands for the option's choices, "a, b or c".
struct OptionDoc {
  const char* help = nullptr;         // what it is or does
  const char* defaults_to = nullptr;  // what holds without it; null when nothing is told
  const char* sample = nullptr;       // the settings file's example value; a flag's is "no"
  // More for the manual page alone, in its markup (man(7)); its lines may be indented as
  // the source around it is, by the indentation of its first one. Null for nothing more.
  const char* manual = nullptr;
  bool per_run = false;  // describes one caller or one run: a board's command line gives it
};

// One of the host's options. A value is stored in the field `text` names when it names a file
// or a directory (`what`: "a file") or is a text, in the list `list` names when the option may
// be given more than once, in the field `number` names when it is a number from `lowest` to
// `highest`, in the field `charset` or `cookie_charset` names when it is the name of a
// character set (`what` says which values are taken). `flag` names a flag's field, or for a
// value the field set when it is given. A text's value is taken only when `check`, when
// there is one, takes it, given the options as they stand.
struct HostOption {
  const char* name = nullptr;   // the long name without "--", and the settings file's name
  // The value's form: a placeholder (N, FILE) or the choices (cp437|utf8|ascii); null for
  // a flag.
  const char* value = nullptr;
  OptionDoc doc;
  OptionKind kind = OptionKind::kFlag;
  bool command_line_only = false;  // not taken from the settings file
  const char* HostOptions::*text = nullptr;
  TextList HostOptions::*list = nullptr;
  bool (*check)(const HostOptions& options, const char* value, char* message,
                size_t message_size) = nullptr;
  int32_t HostOptions::*number = nullptr;
  int32_t lowest = 0;
  int32_t highest = 0;
  Charset HostOptions::*charset = nullptr;
  CookieCharset HostOptions::*cookie_charset = nullptr;
  const char* what = nullptr;
  bool HostOptions::*flag = nullptr;
};

// The table of the host's options, in the order the usage text shows them; *count is set
// to the number of entries.
const HostOption* host_options(size_t* count);

// The option named `name` (without "--"), or null.
const HostOption* find_host_option(const char* name);

// Whether the option is a number whose range is told: one whose highest value is below
// INT32_MAX, the field's limit rather than the option's.
bool option_has_range(const HostOption& option);

// Writes `text`, one of the texts of `option`, into `out` with each {range} made "LOWEST to
// HIGHEST" and each {choices} "a, b or c". Returns false when it does not fit, with as much
// as fits written.
bool option_text(const HostOption& option, const char* text, char* out, size_t out_size);

// Writes `text` to `out` broken between words into lines of at most `width` columns, the first
// going on from `column`, each further one beginning with `lead`; ends with a line feed.
void write_wrapped(FILE* out, const char* text, int column, const char* lead, int width);

// Stores `value` (null: none given) of the valued `option` in `options`, or returns false with
// `message` filled, naming the option as `shown`.
bool take_option(const HostOption& option, const char* value, const char* shown,
                 HostOptions* options, char* message, size_t message_size);

// The options as neither the command line nor a settings file has set them.
void options_init(HostOptions* options);

// The sysop's options for the run, by the rule of precedence: each option as the source
// that wins gives it (the command line over the settings file), else its default; DOOR's
// place is the command line's.
void combine_options(const HostOptions& command_line, const HostOptions& settings_file,
                     HostOptions* options);

// Writes into `out` where the settings file set the option that stores in `field`, as
// "FILE:LINE: ", so that a message about its value names its place; "" when the option came
// from elsewhere.
void setting_origin(const HostOptions& options, const char* HostOptions::*field, char* out,
                    size_t out_size);

// The source `options` took the option that stores in `field` from: kCommandLine,
// kSettingsFile, or kDefault when it was not given.
Source source_of(const HostOptions& options, int32_t HostOptions::*field);
Source source_of(const HostOptions& options, Charset HostOptions::*field);
Source source_of(const HostOptions& options, const char* HostOptions::*field);

// The character set a --charset value names, without regard to case: cp437, ibm437, 437;
// utf8, utf-8; ascii, us-ascii. Returns false for any other.
bool charset_named(const char* name, Charset* charset);

// The character set of the cookies a --cookie-charset value names, without regard to case:
// auto, and the names charset_named knows for cp437 and utf8. Returns false for any other.
bool cookie_charset_named(const char* name, CookieCharset* charset);

// Reads a whole decimal number from lowest to highest into *out: digits, after a '-' where
// negative numbers are allowed, and nothing else (no space, no '+'). Returns false otherwise.
bool parse_number(const char* text, long long lowest, long long highest, long long* out);

// Parses argv[1..argc-1] over `options`, which keep what no option on the command line
// changes; each option given is marked as the command line's. Returns false with `message`
// filled (a usage error) when an option is unknown, lacks its value or has a bad one, or no
// DOOR follows the options.
bool parse_options(int argc, char** argv, HostOptions* options, char* message,
                   size_t message_size);

// Whether an argument after DOOR (argv[door_index]) reads as one of the host's options
// ("--daily", "--lines=5"): it goes to the door all the same, as every argument after DOOR
// does, and `message` says so in one line, naming each such argument and where it belongs.
bool options_after_door(int argc, char** argv, int door_index, char* message,
                        size_t message_size);

// Writes the usage text, built from the table of options, to `out`.
void print_usage(FILE* out);
