/*
 * Reads the host's command line by one table, kOptions, whose rows name the fields of HostOptions
 * they store in by pointers to members. parse_options finds the row of an argument, take_option
 * checks the value and stores it through that row, and the row's index marks in `from` where the
 * value came from. combine_options then merges the records of the command line and the settings
 * file row by row, and source_of and setting_origin answer from the merged record. The same rows
 * give the usage text, with option_text filling in ranges and choices. A record has to pass
 * through options_init before parse_options, which adds to what it finds. The checks of groups and
 * rated names work in static storage, so two threads must not take options at once.
 */
#include "host/board/options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "host/caller/paging.h"
#include "host/draw/draw.h"
#include "host/draw/group.h"
#include "host/draw/rated.h"
#include "host/services/services.h"
#include "kit/door_kit.h"

namespace {

// A group's text, read as a group (group.h) and checked against the groups given before it.
bool check_group(const HostOptions& options, const char* value, char* message,
                 size_t message_size) {
  // Working space for one parsed group, kept between calls; the option itself stores the text, not
  // this result.
  static CookieGroup group;
  // The first group has none to be checked against.
  if (options.groups.count == 0) return parse_group(value, &group, message, message_size);
  // Built anew from the stored texts at each call. Being static it still holds the last call's
  // groups, hence the count set to 0 before it is filled.
  static GroupTable table;
  table.count = 0;
  for (uint16_t i = 0; i < options.groups.count; ++i) {
    // The groups before this one were taken, so they read and go in.
    if (parse_group(options.groups.text[i], &group, message, message_size)) {
      group_table_put(&table, group, 0, message, message_size);
    }
  }
  // The new group goes in last, so a clash is reported against it and not against an earlier one.
  // The table is tried only when the text reads, and the message is that of the step that failed.
  return parse_group(value, &group, message, message_size) &&
         group_table_put(&table, group, 0, message, message_size);
}

// The rated files' names (rated.h).
bool check_rated(const HostOptions&, const char* value, char* message, size_t message_size) {
  // Cleared before each parse, or names from an earlier call would still be there. The parsed
  // names are dropped afterwards: the call is made for its verdict and its message.
  static RatedFiles rated;
  rated = RatedFiles{};
  return parse_rated(value, &rated, message, message_size);
}

// An option whose value is a text of its own (`what` says what it needs), read by `check`.
constexpr HostOption text(const char* name, const char* value, OptionDoc doc,
                          const char* HostOptions::*field, const char* what,
                          decltype(HostOption::check) check) {
  // Designated initialisers have to follow the order of HostOption's members, here as in the
  // builders below, so a member moved there means changes here. Slots left out stay null, and
  // take_option goes by which slot is set.
  return {.name = name, .value = value, .doc = doc, .kind = OptionKind::kValued,
          .text = field, .check = check, .what = what};
}

// An option that may be given more than once, each value read by `check`.
constexpr HostOption texts(const char* name, const char* value, OptionDoc doc,
                           TextList HostOptions::*field, const char* what,
                           decltype(HostOption::check) check) {
  // Sets `list` where text() sets `text`: take_option then appends each value instead of replacing
  // the one before.
  return {.name = name, .value = value, .doc = doc, .kind = OptionKind::kValued,
          .list = field, .check = check, .what = what};
}

// An option whose value names a file or a directory (`what`).
constexpr HostOption named(const char* name, const char* value, OptionDoc doc,
                           const char* HostOptions::*field, const char* what,
                           bool command_line_only = false) {
  // Has no check, so take_option accepts any text that is not empty; whether the file or directory
  // exists is not asked here.
  return {.name = name, .value = value, .doc = doc, .kind = OptionKind::kValued,
          .command_line_only = command_line_only, .text = field, .what = what};
}

// An option whose value is a number from lowest to highest (`needs` says which); `given`, when
// not null, is set as it is taken.
constexpr HostOption number(const char* name, const char* value, OptionDoc doc,
                            int32_t HostOptions::*field, int32_t lowest, int32_t highest,
                            const char* needs, bool HostOptions::*given = nullptr) {
  // For a valued option `flag` is not the setting but the mark that it was given, which
  // take_option sets after the number is accepted. It tells a given 0 from no value, as --clock
  // and --rated-level need.
  return {.name = name, .value = value, .doc = doc, .kind = OptionKind::kValued,
          .number = field, .lowest = lowest, .highest = highest, .what = needs, .flag = given};
}

// An option whose value names the caller's character set, one of `names`; `given` is set as
// it is taken.
constexpr HostOption choice(const char* name, const char* value, OptionDoc doc,
                            Charset HostOptions::*field, const char* names,
                            bool HostOptions::*given) {
  // The table passes "{choices}" as `names`, which option_text fills from `value`, so a refusal of
  // --charset lists "cp437, utf8 or ascii" without a second copy of the list.
  return {.name = name, .value = value, .doc = doc, .kind = OptionKind::kValued,
          .charset = field, .what = names, .flag = given};
}

// An option whose value names the cookies' character set, one of `names`.
constexpr HostOption choice(const char* name, const char* value, OptionDoc doc,
                            CookieCharset HostOptions::*field, const char* names) {
  return {.name = name, .value = value, .doc = doc, .kind = OptionKind::kValued,
          .cookie_charset = field, .what = names};
}

// Has no `what` and no value slot: parse_options sets the field itself and does not call
// take_option for a flag.
constexpr HostOption flag(const char* name, OptionDoc doc, bool HostOptions::*field) {
  return {.name = name, .doc = doc, .kind = OptionKind::kFlag, .flag = field};
}

// kFinal makes parse_options stop at once with success, so --help works without a door file. Being
// for the command line alone, these rows are left out of the settings file's template.
constexpr HostOption final_flag(const char* name, OptionDoc doc, bool HostOptions::*field) {
  return {.name = name, .doc = doc, .kind = OptionKind::kFinal, .command_line_only = true,
          .flag = field};
}

// Every option of the host, in the order of the usage text and the manual page.
constexpr HostOption kOptions[] = {
    named("base-dir", "DIR",
          {.help = "the board's directory, at most 72 characters with its final /: the door "
                   "finds its cookie files in COOKIES/ below it",
           .defaults_to = "the working directory",
           .sample = "/srv/bbs",
           .manual = "A final slash is added when missing."},
          &HostOptions::base_dir, "a directory"),
    number("lines", "N",
           {.help = "rows of a page; 0 for no paging",
            .defaults_to = "what a telnet client reports, else the drop file's, else the "
                           "terminal's rows; no paging when output is not a terminal",
            .sample = "24",
            .manual = R"roff(
                The prompt takes the last row, so a page of
                .I n
                rows,
                .I n
                from {range}, shows
                .IR n \-1
                rows of output before it, the banner's rows included.
                .B \-\-lines
                wins over the drop file and over the window size a telnet client reports
                or a terminal takes.
            )roff"},
           &HostOptions::lines, 0, 32767, "a number from {range}"),
    number("columns", "N",
           {.help = "width of the caller's screen, {range}",
            .defaults_to = "what a telnet client reports, else BBSDEV.DRP's, else the "
                           "terminal's, else 80",
            .sample = "80",
            .manual = R"roff(
                Paging counts the rows a line takes on the screen by this width.
                .B \-\-columns
                wins over the width a telnet client reports or a terminal takes.
            )roff"},
           &HostOptions::columns, 1, 32767, "a number from {range}"),
    choice("charset", "cp437|utf8|ascii",
           {.help = "the caller's character set",
            .defaults_to = "cp437 with --dropfile or --socket unless BBSDEV.DRP names one, "
                           "else utf8 in a UTF-8 locale, cp437 in a code page 437 one, else "
                           "ascii",
            .sample = "cp437",
            .manual = R"roff(
                .B utf8
                writes UTF-8,
                .B cp437
                writes code page 437 (the door's texts and code page 437 cookies as they
                are), and
                .B ascii
                writes no byte above 0x7F: accented letters lose their accent, box
                drawing becomes
                .BR + ,
                .B \-
                and
                .BR | ,
                shades and blocks become
                .BR # ,
                and other symbols become
                .B ?\&
                or a short spelling such as
                .BR 1/2 .
                The names
                .BR ibm437 ,
                .BR 437 ,
                .B utf-8
                and
                .B us-ascii
                are taken too, and case does not matter.
                A board converts code page 437 for its callers itself, hence
                .B cp437
                for a drop file or a socket; the C locale makes the default
                .BR ascii .
                A drop file that tells of a 7-bit ASCII terminal makes it
                .B ascii
                whatever this option says.
                With
                .B \-\-charset ascii
                or a drop file's ASCII, as for a drop file that tells of no ANSI, ANSI
                escape sequences and control bytes other than CR, LF, tab and backspace
                are not written; the ASCII of a locale keeps them.
            )roff"},
           &HostOptions::charset, "{choices}", &HostOptions::charset_given),
    choice("cookie-charset", "auto|cp437|utf8",
           {.help = "the character set of the cookie files",
            .defaults_to = "auto, each cookie by its bytes: utf8 when it is valid UTF-8 with "
                           "a character beyond ASCII, else cp437",
            .sample = "auto",
            .manual = R"roff(
                Code page 437 art and letters are almost never valid UTF-8 as a whole,
                even where one of their lines alone would be; a board whose cookies are
                all code page 437 can say so with
                .BR cp437 .
                Under
                .BR utf8 ,
                bytes that are no valid UTF-8 reach a UTF-8 caller as the replacement
                character.
                Every caller gets each cookie in the caller's own character set
                .RB ( \-\-charset ):
                a UTF-8 caller the UTF-8 text as it is; a
                .B cp437
                caller each character's code page 437 byte where it has one, else a near
                spelling (a dash as
                .BR \- ,
                curly quotes as
                .B \(dq
                and
                .BR \(aq ,
                an ellipsis as
                .BR ... ,
                the euro sign as
                .BR EUR ),
                else
                .BR ? ;
                an
                .B ascii
                caller the nearest ASCII.
                A letter and a combining mark after it (e and U+0308) reach a
                .B cp437
                or
                .B ascii
                caller as the one letter they compose to (as Unicode's NFC composes them)
                where code page 437 has it, by a table of its 31 accented letters: as
                .B 0x89
                or
                .BR e ,
                as the composed letter does.
                The columns a line takes on the screen, which paging counts, are those
                of its characters: two for an East Asian wide one, none for a combining
                mark.
                The door's own texts are code page 437 whatever this option says.
            )roff"},
           &HostOptions::cookie_charset, "{choices}"),
    named("dropfile", "FILE",
          {.help = "the caller's drop file from the bulletin-board system: DOOR.SYS, "
                   "DOOR32.SYS, BBSDEV.DRP or DORINFO1.DEF, or the node directory that holds "
                   "it",
           .defaults_to = "the one BBSDEV_DRP names",
           .sample = "/srv/bbs/node1",
           .manual = R"roff(
               The formats are told apart by their first line, DORINFO1.DEF by its name
               (see
               .BR "DROP FILES" ).
               A directory (the node's) is searched for BBSDEV.DRP, then DOOR32.SYS, then
               DOOR.SYS, then DORINFO1.DEF; a file's name is matched without regard to
               case.
               A name there that leads to no regular file (a dangling link, a directory)
               is passed over for the next, as
               .B \-\-verbose
               says; the run ends with status 2 only when none is left.
           )roff",
           .per_run = true},
          &HostOptions::dropfile, "a file"),
    number("socket", "FD",
           {.help = "the caller's telnet connection, as descriptor FD",
            .defaults_to = "the caller on standard input and output",
            .sample = "3",
            .manual = R"roff(
                The board hands it over: keys are read from it and output written to it,
                and standard input and output are left alone.
                doorhost asks the client for its window size (IAC DO NAWS) and waits up
                to 500 ms for the answer before the door starts, less when the client
                answers at once or refuses (IAC WONT NAWS): a client that told the board
                its size already may never tell it again.
                It pages by the rows the client reports, 24 until then, and by every later
                report; telnet commands are consumed, never taken as keys; CR LF and CR
                NUL are one Enter; the byte 0xFF goes out as IAC IAC and a line feed as CR
                LF.
                A caller lost on the socket is named in one line on standard error, which
                is then the board's rather than the caller's, and in the log when there
                is one.
                A descriptor that is not open, or is no connected stream socket (a
                listening socket, one of datagrams, one without a peer), ends the run with
                status 2.
            )roff",
            .per_run = true},
           &HostOptions::socket_fd, 0, INT32_MAX, "a descriptor number"),
    flag("raw",
         {.help = "the socket speaks no telnet, its bytes pass as they are (a board's "
                  "passthru socket; give --lines and --columns)",
          .manual = R"roff(
              The board speaks telnet with the caller itself and passes plain bytes
              (Synchronet's Socket I/O).
              doorhost then sends no telnet command and doubles no byte, takes every byte
              that comes as a key (CR LF and CR NUL still one Enter), and ends each line
              in CR LF.
              No window size is asked for: without
              .B \-\-lines
              and
              .B \-\-columns
              a page has the drop file's page length or 24 rows, and 80 columns.
              .B \-\-raw
              without a socket ends the run with status 2.
          )roff",
          .per_run = true},
         &HostOptions::raw),
    named("log", "FILE",
          {.help = "append the host's messages to FILE, not standard error",
           .sample = "/var/log/vandrel/doorhost.log",
           .manual = R"roff(
               Each message is one line with the time, the process and the node's drop
               file or socket; the caller's names, password and keys are never written:
               .RS
               .PP
               .nf
               2026\-12\-22T06:30:00+0000 doorhost[4242] drop file /srv/bbs/node1/DOOR.SYS:
                   the caller was lost: hang\-up (SIGHUP)
               .fi
               .RE
               .IP
               (one line in the log).
               A log that cannot be opened, or is no regular file, keeps no caller from
               the door: the message goes once to standard error, and the run goes on as
               without a log.
               The path is followed by the rule of
               .BR "Paths followed" :
               a link made by another user than the one running doorhost (or root), on
               the way or in the log's place, is followed only to what that user owns, a
               file of theirs or, where none stands yet, a directory of theirs; else the
               log is not opened.
               A write to the log that fails (a full disk) sends that message, after one
               that says why, and every later one to standard error.
           )roff"},
          &HostOptions::log, "a file"),
    flag("verbose",
         {.help = "name each cookie file or index the door could not use",
          .manual = R"roff(
              It names too a door that fell back to another cookie file after it opened
              both files of a pair (an empty or stale index); the notes go to standard
              error or the log.
              Files are named by their path as found on disk below the base directory
              .RB ( COOKIES/JOKES.APH
              for the door's
              .BR jokes ),
              or, when missing, as looked for.
              A run in which the door could show no cookie at all says so in one line
              even without this option, naming what is missing, and so does a run whose
              cookie file was modified after its index
              .RB ( "COOKIES/JOKES.APH changed after its index: run vridx" ,
              once a run).
              Without it or
              .B \-\-log
              nothing of the kind is written: under a board, standard error is often the
              caller's screen.
          )roff"},
         &HostOptions::verbose),
    flag("crlf", {.help = "send each line feed as CR LF (a raw connection)"},
         &HostOptions::crlf),
    number("clock", "SECONDS",
           {.help = "the time the door is told, in seconds since 1970; its draws then repeat "
                    "(without it every run draws afresh)",
            .sample = "0",
            .manual = R"roff(
                The Vandrel door seeds its draw from it (see
                .BR "The draw" ).
            )roff",
            .per_run = true},
           &HostOptions::clock, INT32_MIN, INT32_MAX, "seconds since 1970",
           &HostOptions::clock_given),
    flag("daily",
         {.help = "a cookie of the day: every run on one local calendar day draws the same "
                  "cookie of an index (with --deck each caller's own), the next day another; "
                  "not with --clock",
          .manual = R"roff(
              For a board's logon (see
              .BR "The draw" );
              the two together are a usage error (status 2).
          )roff"},
         &HostOptions::daily),
    flag("deck",
         {.help = "each caller goes through every cookie of a file in an order of their own "
                  "before any cookie comes again; needs --state-dir",
          .manual = R"roff(
              The caller is the one the drop file or
              .B \-\-caller
              names, or outside a board the login user (see
              .BR "The draw" ).
              A new order begins after the last cookie, and when
              .BR vridx (1)
              writes the index anew.
              Without a caller (a guest) the run draws as without
              .BR \-\-deck .
          )roff"},
         &HostOptions::deck),
    named("state-dir", "DIR",
          {.help = "the directory that keeps each caller's deck, one small file for each "
                   "caller and cookie file or group; the board's user must be able to write "
                   "it",
           .sample = "/var/lib/vandrel",
           .manual = R"roff(
               doorhost makes no directory: a missing or unwritable one gives the plain
               draw and a line in the log.
               It holds
               .I callers.key
               (16 random bytes, made once, the key of the callers' names) and a
               .I .deck
               file for each caller and name, named by a keyed hash of the caller; a
               deck's file takes under a hundred bytes for a cookie file of any size.
               Removing one starts that caller's deck anew.
           )roff"},
          &HostOptions::state_dir, "a directory"),
    flag("fit",
         {.help = "only cookies that fit on the caller's page below what was written before "
                  "them, so that no More prompt comes; needs a page (not --lines 0)",
          .manual = R"roff(
              Rows are counted at the caller's width and in the caller's character set, as
              paging counts them.
              After 32 cookies that do not fit (all of a file of fewer), the shortest of
              them is shown; with
              .BR \-\-deck ,
              a cookie passed over counts as seen.
          )roff"},
         &HostOptions::fit),
    texts("group", "GROUP",
          {.help = "a name the door may be asked for that stands for several cookie files, "
                   "GROUP being NAME: MEMBERS; given once for each group",
           .sample = "ALL: JOKES WISDOM",
           .manual = R"roff(
               The members are cookie-file names, and the group's name shadows a cookie
               file of that name:
               .RS
               .TP 24
               .B ALL: JOKES WISDOM
               every cookie of the members alike, by their cookie counts;
               .TP
               .B MIX: JOKES 30% WISDOM 70%
               each member by its share, a whole percent;
               .TP
               .B MIX: JOKES 30% WISDOM LINUX
               the members without a share split the rest by their counts;
               .TP
               .B EACH: equal JOKES WISDOM
               each member alike, whatever its size.
               .RE
               .IP
               Names take at most 8 characters.
               Shares over 100%, shares of 100% with members left without one, shares
               under 100% with none left to take the rest, a member named twice, a group
               among its own members or those of another group, and a group given twice
               from one place are refused with the option or the settings file's line.
               A member that cannot be shown (missing, stale, rated) is passed over and
               its share goes to the others.
               The settings file takes a line for each group; groups given on the
               command line take the place of all of the file's.
           )roff"},
          &HostOptions::groups, "a group, NAME: MEMBERS", check_group),
    text("rated", "NAMES",
         {.help = "rated cookie files, named with blanks between them: shown only to a "
                  "caller whose security level is at least --rated-level",
          .sample = "OFFENSIV",
          .manual = R"roff(
              The level is the drop file's (DOOR.SYS line 15, DOOR32.SYS line 8,
              BBSDEV.DRP line 17, where
              .B sysop
              is above every number, DORINFO1.DEF line 11).
              Below it, a rated file the door is asked for is not there for the caller,
              who gets the default cookie, and a group leaves it out.
              Outside a board no rated file is shown unless the level is 0.
          )roff"},
         &HostOptions::rated, "cookie-file names", check_rated),
    number("rated-level", "N",
           {.help = "the lowest security level shown the rated files; --rated needs it",
            .sample = "50"},
           &HostOptions::rated_level, 0, INT32_MAX, "a level from 0",
           &HostOptions::rated_level_given),
    named("caller", "ID",
          {.help = "the caller whose deck the run takes, for a board that passes its own "
                   "placeholder; an ID of 0 or 999999 names nobody",
           .defaults_to = "the drop file's caller, else the login user",
           .sample = "42",
           .per_run = true},
          &HostOptions::caller, "a caller's key"),
    number("timeout", "SECONDS",
           {.help = "how long a prompt waits for an answer, {range} seconds",
            .defaults_to = "200, never past a drop file's time left",
            .sample = "200"},
           &HostOptions::timeout, 1, 3600, "seconds from {range}"),
    named("config", "FILE",
          {.help = "read the settings from FILE; the command line wins",
           .defaults_to = "the installation's etc/vandrel/doorhost.conf",
           .manual = R"roff(
               See
               .BR "SETTINGS FILE" .
               A
               .I file
               that does not exist, or a FIFO, a device or a directory in its place, ends
               the run with status 2;
               .B \-\-config /dev/null
               reads no settings at all.
           )roff"},
          &HostOptions::config, "a file", true),
    final_flag("help", {.help = "print the usage text and exit"}, &HostOptions::help),
    final_flag("version", {.help = "print the host's version and its door kit's, and exit"},
               &HostOptions::version),
};

// The table's texts state two numbers that the code keeps as constants: the build checks that
// they agree, so that neither can change alone.
constexpr bool same_text(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  // The loop stops at the first difference or at the end of `a`, so the two characters are equal
  // here only when both texts ended together: "fit" against "fits" compares the end with 's' and
  // fails. strcmp cannot be counted on in a constant expression.
  return *a == *b;
}

// An unknown name gives the first row, as a reference cannot be null. That row's default and
// manual text hold no number, so if timeout, socket or fit were renamed in the table alone, its
// assertion below would still stop the build.
constexpr const HostOption& option_named(const char* name) {
  for (const HostOption& option : kOptions) {
    if (same_text(option.name, name)) return option;
  }
  return kOptions[0];
}

// Whether `text` holds the decimal form of `value` as a whole number, not within a longer one.
constexpr bool states_number(const char* text, long value) {
  for (const char* at = text; *at != '\0'; ++at) {
    // Skips places inside a run of digits, so that 500 is not found in 1500, nor 0 in 200.
    if (at != text && at[-1] >= '0' && at[-1] <= '9') continue;
    long read = 0;
    // Reads the whole run from its first digit: "200, never past" gives 200, which does not count
    // as stating 20.
    const char* end = at;
    while (*end >= '0' && *end <= '9') read = read * 10 + (*end++ - '0');
    // The test for at least one digit matters for a value of 0, since `read` is 0 at a letter too.
    if (end != at && read == value) return true;
  }
  return false;
}

// The constant is in milliseconds and the text in seconds. The division drops a remainder, so
// 200000 to 200999 agree with the table's "200".
static_assert(states_number(option_named("timeout").doc.defaults_to, kPromptTimeoutMs / 1000),
              "--timeout's default in the table is not the prompt's own");
// The number in the help counts the final slash, as its words say; kLongestBaseDir has to count it
// the same way.
static_assert(states_number(option_named("base-dir").doc.help, kLongestBaseDir),
              "--base-dir's limit in the table is not the kit's");
// The manual text gives this wait in milliseconds, so here the constant is compared undivided.
static_assert(states_number(option_named("socket").doc.manual, kWindowSizeWaitMs),
              "--socket's wait for the window size in the table is not the host's");
static_assert(states_number(option_named("fit").doc.manual, kFitTries),
              "--fit's tries in the table are not the draw's");

// Row indices below this count are also the indices of HostOptions::from and settings_line, so a
// record's entries mean something only together with this table's order.
constexpr size_t kOptionCount = sizeof kOptions / sizeof kOptions[0];
// Stops the build when the table outgrows the arrays, which the functions below index by row
// without a check of their own.
static_assert(kOptionCount <= kMostOptions,
              "HostOptions::from holds a source for each option of the table");

// The usage text fits a terminal of 80 columns, a caller's and a sysop's alike.
constexpr char kUsageHead[] =
    "usage: doorhost [options] DOOR [ARG...]\n"
    "Loads the door file DOOR and runs it on this terminal, or for a bulletin-board\n"
    "system on its pseudo-terminal or the caller's socket. ARGs go to the door.\n"
    "\n";

// Written out as it stands, with no wrapping and no placeholders filled in, so the line breaks
// here must keep each line within kUsageWidth by hand.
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

// The column at which the usage text's descriptions begin, and the widest line it writes
// (a line of 80 makes some terminals add an empty one).
constexpr int kHelpColumn = 22;
constexpr int kUsageWidth = 79;

// Matches `arg` against "--NAME" and "--NAME=VALUE" of `option`; *inline_value is set to
// the text after '=', or null for the first form.
bool matches(const HostOption& option, const char* arg, const char** inline_value) {
  // For an empty argument the first test already fails, so the second character is not read past
  // the end.
  if (arg[0] != '-' || arg[1] != '-') return false;
  const size_t length = strlen(option.name);
  // Equal so far means only that the name is a prefix. "--rated-level" passes here for the option
  // rated, and the character after the prefix, '-', then rules it out; the order of the two rows
  // therefore does not matter.
  if (strncmp(arg + 2, option.name, length) != 0) return false;
  // Within the argument, because the prefix matched in full: for "--timeout=30" this is index 9,
  // the '=', and the value begins at index 10.
  const char end = arg[2 + length];
  if (end == '\0') {
    *inline_value = nullptr;
    return true;
  }
  // On a mismatch *inline_value is left as it was, so a caller can try row after row with one
  // variable.
  if (end != '=') return false;
  *inline_value = arg + 2 + length + 1;
  // "--lines=" comes here with an empty text, not null. parse_options therefore does not take the
  // next argument as its value, and take_option refuses the empty one.
  return true;
}

// The source of the option whose `slot` in the table names `field`.
template <typename T>
Source source_by_slot(const HostOptions& options, T HostOptions::*HostOption::*slot,
                      T HostOptions::*field) {
  // `slot` picks one kind of field pointer in a row, such as HostOption::number, and `field` is
  // the value looked for in it, such as &HostOptions::lines. Rows of another kind hold null in
  // that slot and do not match.
  for (size_t i = 0; i < kOptionCount; ++i) {
    if (kOptions[i].*slot == field) return options.from[i];
  }
  // Reached when no row stores in the field through that slot, which gives the same answer as an
  // option nobody set.
  return Source::kDefault;
}

}  // namespace

// The table is static and constant: the caller reads it in place, must not free it, and can keep
// pointers to its rows for the whole run.
const HostOption* host_options(size_t* count) {
  *count = kOptionCount;
  return kOptions;
}

// Takes the bare name without dashes, in exact case, and returns null when no row has it. The
// whole name must match: "rated" does not find rated-level.
const HostOption* find_host_option(const char* name) {
  for (const HostOption& option : kOptions) {
    if (strcmp(option.name, name) == 0) return &option;
  }
  return nullptr;
}

// Goes by which slot of the row is set, not by its kind. Returns false with `message` filled and
// the option's field unchanged when the value is missing or refused. `shown` is the name put in
// messages, such as "--lines". The source is not recorded here; that is left to the caller, as
// parse_options does after success.
bool take_option(const HostOption& option, const char* value, const char* shown,
                 HostOptions* options, char* message, size_t message_size) {
  if (option.text != nullptr || option.list != nullptr) {
    // An empty text is refused like a missing one, so "--log=" is an error and not a way to switch
    // the log off.
    if (value == nullptr || *value == '\0') {
      snprintf(message, message_size, "%s needs %s", shown, option.what);
      return false;
    }
    // The check writes its reason apart from `message`, because the line below prints it behind
    // the option's name and snprintf may not read from the buffer it writes.
    char why[256];
    // Runs before the value is stored, so that check_group sees only the groups given earlier and
    // does not compare a group with itself.
    if (option.check != nullptr && !option.check(*options, value, why, sizeof why)) {
      snprintf(message, message_size, "%s: %s", shown, why);
      return false;
    }
    if (option.text != nullptr) {
      // The pointer is stored, not a copy, so the text has to outlive the record; a later value of
      // the same option simply replaces it.
      options->*option.text = value;
      return true;
    }
    TextList* list = &(options->*option.list);
    // Tested before the write below, which has no room once kMostTexts values are in. The value
    // has already passed its check, so a malformed one gets its own message first.
    if (list->count == kMostTexts) {
      snprintf(message, message_size, "%s is given more than %zu times", shown, kMostTexts);
      return false;
    }
    list->text[list->count++] = value;
    return true;
  }
  // Stays false when the value is null, since each of the readers below refuses null; a missing
  // value thus ends in the same message as a wrong one, quoted as ''.
  bool taken = false;
  if (option.number != nullptr) {
    long long number = 0;
    taken = parse_number(value, option.lowest, option.highest, &number);
    // The cast loses nothing: parse_number has held the value between two bounds that are
    // themselves int32_t.
    if (taken) options->*option.number = static_cast<int32_t>(number);
  } else if (option.charset != nullptr) {
    taken = charset_named(value, &(options->*option.charset));
  } else if (option.cookie_charset != nullptr) {
    taken = cookie_charset_named(value, &(options->*option.cookie_charset));
  }
  if (!taken) {
    // `what` may hold a placeholder, filled in first: "a number from {range}" for --lines gives
    // "--lines needs a number from 0 to 32767, not 'x'".
    char needs[96];
    option_text(option, option.what, needs, sizeof needs);
    snprintf(message, message_size, "%s needs %s, not '%s'", shown, needs,
             value != nullptr ? value : "");
    return false;
  }
  // Set after the value was accepted, so that a mark such as rated_level_given does not stand
  // beside a value that was refused.
  if (option.flag != nullptr) options->*option.flag = true;
  return true;
}

// Gives a record in which nothing has been set by anyone. parse_options does not do this itself.
void options_init(HostOptions* options) {
  *options = HostOptions{};
  // -1 lies outside the range --lines accepts. 0 could not mean "not given", as it is the caller's
  // wish for no paging.
  options->lines = -1;
  // 0 is a descriptor that --socket accepts, so -1 stands for no socket.
  options->socket_fd = -1;
  for (Source& from : options->from) from = Source::kDefault;
}

// Merges option by option: a row's values, its source and its line in the settings file come from
// the same record. Both inputs must have `from` filled for the whole table, as it is read for each
// row.
void combine_options(const HostOptions& command_line, const HostOptions& settings_file,
                     HostOptions* options) {
  // Clears the result before the inputs are read, so `options` must not be the same object as
  // either of them.
  options_init(options);
  for (size_t i = 0; i < kOptionCount; ++i) {
    const HostOption& option = kOptions[i];
    // When wins_over does not give the row to the command line, the settings file's record
    // supplies it, even where that file did not name the option. That record must therefore hold
    // proper starting values too.
    const HostOptions& winner =
        wins_over(command_line.from[i], settings_file.from[i]) ? command_line : settings_file;
    // Every field the option stores in, its flag of being given included.
    if (option.text != nullptr) options->*option.text = winner.*option.text;
    // The list is taken whole, not joined: with one group on the command line and three in the
    // file, a win for the command line leaves one.
    if (option.list != nullptr) options->*option.list = winner.*option.list;
    if (option.number != nullptr) options->*option.number = winner.*option.number;
    if (option.charset != nullptr) options->*option.charset = winner.*option.charset;
    if (option.cookie_charset != nullptr) {
      options->*option.cookie_charset = winner.*option.cookie_charset;
    }
    // For a flag this is the setting itself, for a valued option the mark that it was given.
    // Copied from the same winner as the value, the mark cannot end up beside a number from the
    // other source.
    if (option.flag != nullptr) options->*option.flag = winner.*option.flag;
    options->from[i] = winner.from[i];
    // Kept beside the source so that setting_origin can name the line after the merge, when the
    // two records are no longer at hand.
    options->settings_line[i] = winner.settings_line[i];
  }
  // These two belong to no row: the file's name is known from the settings side alone, the door's
  // place in argv from the command line alone.
  options->settings_file = settings_file.settings_file;
  options->door_index = command_line.door_index;
}

void setting_origin(const HostOptions& options, const char* HostOptions::*field, char* out,
                    size_t out_size) {
  // Writes one byte unconditionally, so `out_size` must be at least 1.
  out[0] = '\0';
  for (size_t i = 0; i < kOptionCount; ++i) {
    // Rows that store no text hold null here and do not equal a real field. No two rows share a
    // text field, so the loop writes at most once.
    if (kOptions[i].text != field || options.from[i] != Source::kSettingsFile) continue;
    // Without both a name and a line above 0 there is no place to point to, and the prefix stays
    // empty.
    if (options.settings_file != nullptr && options.settings_line[i] > 0) {
      snprintf(out, out_size, "%s:%d: ", options.settings_file, options.settings_line[i]);
    }
  }
}

// The type of the field chooses the overload, and with it the slot to search: source_of(options,
// &HostOptions::columns) looks through the number slots and finds the row of --columns. Flags and
// lists have no overload.
Source source_of(const HostOptions& options, int32_t HostOptions::*field) {
  return source_by_slot(options, &HostOption::number, field);
}

Source source_of(const HostOptions& options, Charset HostOptions::*field) {
  return source_by_slot(options, &HostOption::charset, field);
}

Source source_of(const HostOptions& options, const char* HostOptions::*field) {
  return source_by_slot(options, &HostOption::text, field);
}

// Case does not matter, and *charset is written only on success, so take_option can pass the
// option's field directly without losing an earlier value to a bad name.
bool charset_named(const char* name, Charset* charset) {
  struct Name {
    const char* name;
    Charset charset;
  };
  // Holds more spellings than the option's value text shows. Those extra ones are accepted, but a
  // refusal lists just the three names in the table of options.
  static constexpr Name kNames[] = {
      {"cp437", Charset::kCp437}, {"ibm437", Charset::kCp437}, {"437", Charset::kCp437},
      {"utf8", Charset::kUtf8},   {"utf-8", Charset::kUtf8},   {"ascii", Charset::kAscii},
      {"us-ascii", Charset::kAscii},
  };
  // Null comes from an option given last with no value after it; strcasecmp must not be handed it.
  if (name == nullptr) return false;
  for (const Name& known : kNames) {
    if (strcasecmp(name, known.name) == 0) {
      *charset = known.charset;
      return true;
    }
  }
  return false;
}

// Adds "auto" to the names charset_named knows and takes away ASCII, so the aliases work here too:
// "IBM437" gives kCp437.
bool cookie_charset_named(const char* name, CookieCharset* charset) {
  if (name != nullptr && strcasecmp(name, "auto") == 0) {
    *charset = CookieCharset::kAuto;
    return true;
  }
  // Left unset on purpose until charset_named succeeds. The test below reads it only after that
  // call returned true, and a null name is refused in the call.
  Charset named_charset;
  // With ASCII ruled out here, a value that is not UTF-8 can only be code page 437, which the
  // choice below relies on.
  if (!charset_named(name, &named_charset) || named_charset == Charset::kAscii) return false;
  *charset = named_charset == Charset::kUtf8 ? CookieCharset::kUtf8 : CookieCharset::kCp437;
  return true;
}

// Accepts plain decimal digits, with a leading '-' where the range goes below 0, and nothing
// before or after them. *out is written only on success.
bool parse_number(const char* text, long long lowest, long long highest, long long* out) {
  if (text == nullptr) return false;
  // strtoll would pass over leading white space and take a '+'.
  const char* digits = text[0] == '-' && lowest < 0 ? text + 1 : text;
  // Where the range begins at 0 the '-' was not skipped, so "-5" fails here for --lines while
  // --clock takes it. An empty text and a lone "-" fail here as well.
  if (*digits < '0' || *digits > '9') return false;
  // strtoll sets errno on overflow but does not clear it on success, so a value left by an earlier
  // call would make a good number fail.
  errno = 0;
  char* end = nullptr;
  const long long value = strtoll(text, &end, 10);
  // Base 10 makes "010" ten, and "0x10" stops at the 'x' and is refused, as is "24 " with its
  // blank. A number too long for long long is caught by errno, one merely out of range by the
  // bounds.
  if (errno != 0 || *end != '\0' || value < lowest || value > highest) return false;
  *out = value;
  return true;
}

// Reads from left to right up to the door file, whose index it leaves in door_index; the arguments
// after that are the door's and are not looked at. An option given twice keeps its later value,
// while a list grows. On false `message` is filled, and the options taken before the error remain
// in the record.
bool parse_options(int argc, char** argv, HostOptions* options, char* message,
                   size_t message_size) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // After "--" the next argument is the door whatever it looks like, so a door file whose name
    // begins with a dash can be given. With nothing after it the loop ends in the message that no
    // door was given.
    if (strcmp(arg, "--") == 0) {
      if (i + 1 >= argc) break;
      options->door_index = i + 1;
      return true;
    }
    // The first argument without a dash is the door, and so is a lone "-". "-x" goes on from here
    // and is refused as unknown, as options have two dashes.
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
    // Built from the table's name and not from the argument, so messages say "--lines" even when
    // "--lines=abc" was given.
    snprintf(shown, sizeof shown, "--%s", option->name);
    if (option->kind != OptionKind::kValued) {
      // A flag is switched on by its presence, so "--verbose=no" is refused rather than taken as
      // on.
      if (value != nullptr) {
        snprintf(message, message_size, "%s takes no value", shown);
        return false;
      }
      options->*option->flag = true;
      // `option` points into kOptions, so the difference is the row's index, the same one
      // combine_options and the lookups of sources use.
      options->from[option - kOptions] = Source::kCommandLine;
      // Success without a door: door_index has not been set, so the caller must look at `help` and
      // `version` before using it. Arguments after this one are not checked, while an error before
      // it has already ended the run through the table.
      if (option->kind == OptionKind::kFinal) return true;
      continue;
    }
    // The next argument is taken as the value even when it begins with a dash, which "--clock -5"
    // needs. Stepping `i` keeps it from being read again as an option or as the door.
    if (value == nullptr && i + 1 < argc) value = argv[++i];
    if (!take_option(*option, value, shown, options, message, message_size)) return false;
    // Marked only after the value was taken, since combine_options chooses between the records by
    // this entry.
    options->from[option - kOptions] = Source::kCommandLine;
  }
  // Reached when the arguments run out, or after a last "--", with options read but no door among
  // them.
  snprintf(message, message_size, "no door file given");
  return false;
}

// Looks for the host's own options among the door's arguments and writes a note about them. True
// means that a note was written, not that anything failed; the arguments are neither changed nor
// applied. `message_size` must be above 0.
bool options_after_door(int argc, char** argv, int door_index, char* message,
                        size_t message_size) {
  if (door_index <= 0 || door_index >= argc) return false;
  size_t used = 0;
  int found = 0;
  for (int i = door_index + 1; i < argc; ++i) {
    const char* value = nullptr;
    bool is_option = false;
    for (const HostOption& option : kOptions) {
      // Once a row has matched, the others are not tried. Only the fact of a match counts; the
      // value found is not used, and a value standing as its own argument, like the 24 after
      // --lines, is not listed.
      is_option = is_option || matches(option, argv[i], &value);
    }
    if (!is_option) continue;
    const int n = snprintf(message + used, message_size - used, "%s%.64s",
                           found > 0 ? ", " : "", argv[i]);
    // Moves on only when the piece fitted whole. A piece that was cut is written over by the next
    // text, and `used` stays below message_size, so the size left does not wrap round.
    if (n > 0 && static_cast<size_t>(n) < message_size - used) used += static_cast<size_t>(n);
    // Counts a match that found no room as well, so the wording below may say "them" when the list
    // shows fewer.
    ++found;
  }
  if (found == 0) return false;
  const char* door = argv[door_index];
  snprintf(message + used, message_size - used,
           " after the door %.200s %s to the door, not to doorhost: give %s before %.200s",
           door, found > 1 ? "go" : "goes", found > 1 ? "them" : "it", door);
  return true;
}

// INT32_MAX as the highest value stands for no upper limit worth telling, as with --socket and
// --rated-level; --timeout, from 1 to 3600, has a range. option_text does not ask this and fills
// in {range} wherever it finds it.
bool option_has_range(const HostOption& option) {
  return option.number != nullptr && option.highest < INT32_MAX;
}

// Copies `text` with {range} and {choices} filled in from the option: "{range} seconds" becomes "1
// to 3600 seconds" for --timeout. Returns false when the result was cut to fit. `text` must not be
// null and `out_size` must be at least 1.
bool option_text(const HostOption& option, const char* text, char* out, size_t out_size) {
  static constexpr char kRange[] = "{range}";
  static constexpr char kChoices[] = "{choices}";
  size_t used = 0;
  bool fits = true;
  const auto add = [&](const char* more, size_t length) {
    const int n = snprintf(out + used, out_size - used, "%.*s", static_cast<int>(length), more);
    // snprintf returns the length it wanted to write, so a result as large as the room left means
    // the piece was cut.
    if (n < 0 || static_cast<size_t>(n) >= out_size - used) {
      fits = false;
      // Points at the last byte, the terminator, so a further add still has one byte of room and
      // can do no more than end the text again.
      used = out_size - 1;
      return;
    }
    used += static_cast<size_t>(n);
  };
  // An empty `text` does not enter the loop, and would otherwise leave `out` unset.
  out[0] = '\0';
  for (const char* at = text; fits && *at != '\0';) {
    const char* mark = strchr(at, '{');
    const bool range = mark != nullptr && strncmp(mark, kRange, sizeof kRange - 1) == 0;
    const bool choices = mark != nullptr && strncmp(mark, kChoices, sizeof kChoices - 1) == 0;
    if (!range && !choices) {
      // A brace that begins no placeholder is copied along with the text before it, hence the + 1.
      // Without it the next round would find the same brace again and the loop would not end.
      const size_t plain = mark != nullptr ? static_cast<size_t>(mark - at) + 1 : strlen(at);
      add(at, plain);
      at += plain;
      continue;
    }
    // Copies what stands before the placeholder, possibly nothing, when the text begins with it.
    add(at, static_cast<size_t>(mark - at));
    if (range) {
      char numbers[32];
      snprintf(numbers, sizeof numbers, "%ld to %ld", static_cast<long>(option.lowest),
               static_cast<long>(option.highest));
      add(numbers, strlen(numbers));
      at = mark + sizeof kRange - 1;
      continue;
    }
    // "a|b|c" as "a, b or c".
    for (const char* choice = option.value != nullptr ? option.value : ""; *choice != '\0';) {
      const size_t length = strcspn(choice, "|");
      // Steps over the bar, or stands at the end of the text after the last choice, which ends the
      // loop and tells the line below which separator to use.
      const char* next = choice[length] == '|' ? choice + length + 1 : choice + length;
      // For "red|green|blue", red gets no separator, green has a choice after it and gets ", ",
      // and blue is the last and gets " or ": "red, green or blue". The 4 and 2 are the lengths of
      // the separators and must change with them.
      if (choice != option.value) add(*next == '\0' ? " or " : ", ", *next == '\0' ? 4 : 2);
      add(choice, length);
      choice = next;
    }
    at = mark + sizeof kChoices - 1;
  }
  return fits;
}

// Writes `text` word by word from `column`, where the caller's output already stands, and begins
// each further line with `lead`. `width` is the last column a line may fill. Line breaks fall only
// at blanks.
void write_wrapped(FILE* out, const char* text, int column, const char* lead, int width) {
  bool line_begun = false;  // a word stands on this line already
  for (const char* word = text; *word != '\0';) {
    // Blanks are dropped here and one is written back between two words, so a run of them shrinks
    // to one and none is left at the end of a line.
    if (*word == ' ') {
      ++word;
      continue;
    }
    const int length = static_cast<int>(strcspn(word, " "));
    // The 1 is the blank before the word: at column 70 and width 79 a word of 8 letters still fits
    // and one of 9 moves down. A word longer than a whole line is not split; as the first of its
    // line it is written past the width.
    if (line_begun && column + 1 + length > width) {
      fprintf(out, "\n%s", lead);
      column = static_cast<int>(strlen(lead));
      line_begun = false;
    }
    // fprintf returns the bytes written, the blank included, which are counted as columns. That
    // holds for the plain ASCII of the table's texts.
    column += fprintf(out, "%s%.*s", line_begun ? " " : "", length, word);
    line_begun = true;
    word += length;
  }
  fputc('\n', out);
}

// Prints the head, an entry for each row in table order, and the tail. Names, values and defaults
// come from the table, so a new row appears here without a change.
void print_usage(FILE* out) {
  static constexpr char kLead[] = "                      ";
  // The lead is typed out as blanks, so the build checks its length: with another length the
  // continued lines would not stand under the first.
  static_assert(sizeof kLead - 1 == kHelpColumn);
  fputs(kUsageHead, out);
  for (const HostOption& option : kOptions) {
    // The count that fprintf returns serves as the column reached: "  --lines N" gives 11, and 11
    // blanks follow up to column 22.
    int width = fprintf(out, "  --%s", option.name);
    if (option.value != nullptr) width += fprintf(out, " %s", option.value);
    // A long option and its value push the description two spaces past them.
    const int column = width < kHelpColumn ? kHelpColumn : width + 2;
    // Prints an empty text padded to the gap. "  --charset cp437|utf8|ascii" ends at 28, so its
    // help begins at 30, while its further lines go back to column 22.
    fprintf(out, "%*s", column - width, "");
    // Help and default together are cut after 511 bytes without a word, so a long pair needs more
    // room here.
    char said[512];
    if (option.doc.defaults_to != nullptr) {
      snprintf(said, sizeof said, "%s (default: %s)", option.doc.help, option.doc.defaults_to);
    } else {
      snprintf(said, sizeof said, "%s", option.doc.help);
    }
    char text[sizeof said];
    // Placeholders are filled in before the wrapping, since "{range}" and the numbers that replace
    // it differ in length and the line breaks depend on that.
    option_text(option, said, text, sizeof text);
    write_wrapped(out, text, column, kLead, kUsageWidth);
  }
  fputs(kUsageTail, out);
}
