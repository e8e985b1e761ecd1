#include "host/decide.h"

#include <cstdio>
#include <unistd.h>

#include "formats/rows.h"
#include "host/caller/paging.h"

namespace {

// Whether the sysop's options said it, on the command line or in the settings file.
bool sysop_said(Source from) {
  return from == Source::kCommandLine || from == Source::kSettingsFile;
}

// The caller's character set as every source but the terminal says it. A board that starts
// doors with a drop file or hands over the socket converts code page 437 for its callers
// itself, whatever its own locale, unless its drop file names the caller's.
Said<Charset> charset_but_terminal(const HostOptions& options, const DropFile* caller) {
  Said<Charset> charset = {Source::kDefault, Charset::kAscii};
  hear(&charset, source_of(options, &HostOptions::charset), options.charset);
  if (caller != nullptr && caller->charset_given) {
    hear(&charset, Source::kDropFile, caller->charset);
  }
  if (caller != nullptr || caller_socket(options, caller).value >= 0) {
    hear(&charset, Source::kConnection, Charset::kCp437);
  }
  return charset;
}

// A caller whose terminal shows 7-bit ASCII only gets ASCII whatever the rule decides: the
// sysop's options serve every caller, the drop file describes this one.
Said<Charset> caller_charset(const HostOptions& options, const DropFile* caller,
                             const Terminal& terminal) {
  Said<Charset> charset = charset_but_terminal(options, caller);
  hear(&charset, Source::kTerminal, terminal.charset);
  if (caller != nullptr && caller->ascii_only) charset = {Source::kDropFile, Charset::kAscii};
  return charset;
}

// Output that is no terminal is not paged. A telnet client's window size, once reported,
// wins over all but the sysop's options (HostSettings::lines_fixed).
Said<uint16_t> page_lines(const HostOptions& options, const DropFile* caller, int32_t socket,
                          const Terminal& terminal) {
  Said<uint16_t> lines = {Source::kDefault, kFallbackRows};
  hear(&lines, source_of(options, &HostOptions::lines), static_cast<uint16_t>(options.lines));
  if (caller != nullptr && caller->lines_given) {
    hear(&lines, Source::kDropFile, static_cast<uint16_t>(caller->lines));
  }
  if (socket >= 0) hear(&lines, Source::kConnection, kFallbackRows);
  if (!terminal.is_terminal) {
    hear(&lines, Source::kTerminal, uint16_t{0});
  } else if (terminal.rows != 0) {
    hear(&lines, Source::kTerminal, terminal.rows);
  }
  return lines;
}

// A caller on a pipe or a socket gets the classic width until a telnet client reports its own.
Said<uint16_t> screen_columns(const HostOptions& options, const DropFile* caller,
                              int32_t socket, const Terminal& terminal) {
  Said<uint16_t> columns = {Source::kDefault, kDefaultColumns};
  hear(&columns, source_of(options, &HostOptions::columns),
       static_cast<uint16_t>(options.columns));
  if (caller != nullptr && caller->columns_given) {
    hear(&columns, Source::kDropFile, static_cast<uint16_t>(caller->columns));
  }
  if (socket >= 0) hear(&columns, Source::kConnection, kDefaultColumns);
  if (terminal.columns != 0) hear(&columns, Source::kTerminal, terminal.columns);
  return columns;
}

}  // namespace

Said<const char*> drop_file_named(const HostOptions& options, const char* from_environment) {
  Said<const char*> named = {Source::kDefault, nullptr};
  hear(&named, source_of(options, &HostOptions::dropfile), options.dropfile);
  if (from_environment != nullptr) hear(&named, Source::kDropFile, from_environment);
  return named;
}

Said<int32_t> caller_socket(const HostOptions& options, const DropFile* caller) {
  Said<int32_t> socket = {Source::kDefault, -1};
  hear(&socket, source_of(options, &HostOptions::socket_fd), options.socket_fd);
  if (caller != nullptr && caller->socket_fd >= 0) {
    hear(&socket, Source::kDropFile, caller->socket_fd);
  }
  return socket;
}

bool charset_from_locale(const HostOptions& options, const DropFile* caller) {
  return !wins_over(charset_but_terminal(options, caller).from, Source::kTerminal);
}

HostSettings decide_settings(const HostOptions& options, const DropFile* caller,
                             const Terminal& terminal) {
  HostSettings settings = {};
  const int32_t socket = caller_socket(options, caller).value;
  settings.output_fd = socket >= 0 ? socket : STDOUT_FILENO;
  settings.input_fd = socket >= 0 ? socket : STDIN_FILENO;
  settings.telnet = socket >= 0 && !options.raw;
  const Said<Charset> charset = caller_charset(options, caller, terminal);
  settings.charset = charset.value;
  // A passthru socket's line ends are the door's to send: no terminal turns LF into CR LF.
  settings.crlf = options.crlf || (socket >= 0 && options.raw);
  settings.cookie_charset = options.cookie_charset;
  // An ASCII locale tells nothing of the terminal's ANSI; the options and a drop file do.
  settings.no_ansi =
      (charset.value == Charset::kAscii && wins_over(charset.from, Source::kTerminal)) ||
      (caller != nullptr && caller->no_ansi);
  const Said<uint16_t> lines = page_lines(options, caller, socket, terminal);
  settings.lines = lines.value;
  settings.lines_fixed = sysop_said(lines.from);
  const Said<uint16_t> columns = screen_columns(options, caller, socket, terminal);
  settings.columns = columns.value;
  settings.columns_fixed = sysop_said(columns.from);
  Said<int> timeout_ms = {Source::kDefault, kPromptTimeoutMs};
  hear(&timeout_ms, source_of(options, &HostOptions::timeout), options.timeout * 1000);
  // A prompt never waits past the caller's time left; a logoff time bounds it to the second.
  settings.prompt_timeout_ms =
      caller != nullptr && caller->logoff == 0
          ? prompt_timeout_for(caller->minutes_left, timeout_ms.value)
          : timeout_ms.value;
  settings.minutes_left = caller != nullptr ? caller->minutes_left : -1;
  settings.logoff = caller != nullptr ? caller->logoff : 0;
  settings.clock_fixed = options.clock_given;
  settings.clock = options.clock;
  settings.daily = options.daily;
  return settings;
}

DrawDecision decide_draw(const HostOptions& options, const DropFile* caller, uid_t login_uid) {
  DrawDecision draw = {};
  draw.deck = options.deck;
  draw.state_dir = options.state_dir;
  draw.fit = options.fit;
  draw.daily = options.daily;
  draw.cookie_charset = options.cookie_charset;
  draw.groups = options.groups.text;
  draw.group_count = options.groups.count;
  draw.rated = options.rated;
  draw.rated_level = options.rated_level_given ? options.rated_level : 0;
  draw.clock_fixed = options.clock_given;
  draw.clock = options.clock;
  CallerFacts facts = {};
  facts.option = options.caller;
  facts.login_uid = login_uid;
  if (caller != nullptr) {
    static const char* const kFormats[] = {"DOOR.SYS", "DOOR32.SYS", "BBSDEV.DRP",
                                           "DORINFO1.DEF"};
    facts.drop_file = true;
    facts.drop_format = kFormats[static_cast<int>(caller->kind)];
    if (caller->kind == DropFileKind::kBbsdevDrp) {
      facts.user_key = caller->user_key;
    } else {
      facts.user_number = caller->user_number;
      facts.user_number_line = caller->user_number_line;
    }
    facts.real_name = caller->real_name;
    facts.alias = caller->alias;
    draw.level = caller->level;
  }
  draw.caller = decide_caller(facts);
  return draw;
}

bool draw_options_hold(const HostOptions& options, char* message, size_t message_size) {
  if (options.deck && options.state_dir == nullptr) {
    snprintf(message, message_size,
             "--deck needs --state-dir (state-dir in the settings file): the directory that "
             "keeps each caller's deck");
    return false;
  }
  if (options.rated != nullptr && !options.rated_level_given) {
    snprintf(message, message_size,
             "--rated needs --rated-level (rated-level in the settings file): the lowest "
             "security level that is shown the rated files");
    return false;
  }
  return true;
}
