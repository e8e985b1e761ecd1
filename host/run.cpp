#include "host/run.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/charset.h"
#include "host/board/base_dir.h"
#include "host/board/config.h"
#include "host/services/door_loader.h"
#include "host/board/door_notes.h"
#include "host/services/door_search.h"
#include "host/services/dos_path.h"
#include "host/board/dropfile.h"
#include "host/services/file_services.h"
#include "host/caller/hangup.h"
#include "host/board/host_log.h"
#include "host/board/options.h"
#include "host/services/services.h"

namespace {

constexpr char kProgram[] = "doorhost";
// A terminal that cannot tell its size gets the classic one.
constexpr uint16_t kFallbackRows = 24;
// The most entries a door's command line can count.
constexpr int kLargestDoorArgc = INT16_MAX;

// Kept in static storage: the door reads both during its run.
HostServiceTable table;
char base_dir[kLongestBaseDir + 1];
// The caller as the bulletin-board system describes it, when a drop file was given.
DropFile drop;
char door_file[kHostPathSize];

int fail(const char* message) {
  host_message("%s", message);
  return kExitCannotRun;
}

// Standard input, output and error closed at start would become the first files opened (a
// cookie file read as the keyboard): they are opened before anything else. Output goes to
// /dev/full, whose writes fail: a door on a closed output has no caller, and the run must
// not pass for one that showed its cookie.
void open_closed_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open(fd == STDOUT_FILENO ? "/dev/full" : "/dev/null",
                            fd == 0 ? O_RDONLY : O_WRONLY);
    // The lowest free number is this one; anything else is not kept.
    if (opened >= 0 && opened != fd) close(opened);
  }
}

// A caller whose terminal shows 7-bit ASCII only gets ASCII whatever the command line says:
// the sysop's command line serves every caller, the drop file describes this one. A board
// that starts doors with a drop file or hands over the socket converts code page 437 for
// its callers itself, whatever its own locale, unless its drop file names the caller's. A
// terminal whose locale is neither UTF-8 nor code page 437 (the C locale) is sent ASCII.
Charset caller_charset(const HostOptions& options, const DropFile* caller) {
  if (caller != nullptr && caller->ascii_only) return Charset::kAscii;
  if (options.charset_given) return options.charset;
  if (caller != nullptr && caller->charset_given) return caller->charset;
  if (caller != nullptr || options.socket_fd >= 0) return Charset::kCp437;
  // Only the character set is wanted of the locale, and only here: loading all of it
  // would cost a run more than showing the cookie does.
  setlocale(LC_CTYPE, "");
  if (locale_is_utf8()) return Charset::kUtf8;
  return locale_is_cp437() ? Charset::kCp437 : Charset::kAscii;
}

bool check_socket(int fd, char* message, size_t message_size) {
  struct stat info = {};
  if (fstat(fd, &info) != 0) {
    snprintf(message, message_size, "--socket %d: no such open descriptor", fd);
    return false;
  }
  if (!S_ISSOCK(info.st_mode)) {
    snprintf(message, message_size, "--socket %d: the descriptor is not a socket", fd);
    return false;
  }
  // The caller's connection is a stream with a peer; a listening socket or one of datagrams
  // would leave the door writing to nobody.
  int type = 0;
  int listening = 0;
  socklen_t size = sizeof type;
  getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size);
  size = sizeof listening;
  getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size);
  sockaddr_storage peer = {};
  socklen_t peer_size = sizeof peer;
  const char* what = nullptr;
  if (type != SOCK_STREAM) {
    what = "is no stream socket";
  } else if (listening != 0) {
    what = "is a listening socket";
  } else if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) {
    what = "is connected to no peer";
  }
  if (what != nullptr) {
    snprintf(message, message_size, "--socket %d: the descriptor %s, not a caller's connection",
             fd, what);
    return false;
  }
  return true;
}

// Whether the run lost its caller (it then ends with status 3), and why, for the sysop's log.
bool lost_caller(bool delivered, const Keyboard& keys) {
  const char* why = nullptr;
  if (hung_up()) {
    why = "hang-up (SIGHUP)";
  } else if (!delivered) {
    why = "the output to the caller failed or stalled";
  } else if (keys.ended) {
    why = "the caller's input ended while a prompt waited for a key";
  }
  if (why != nullptr) host_note("the caller was lost: %s", why);
  return why != nullptr;
}

// Points *path at the door file a DOOR argument names. Returns false with `message` filled
// when a bare name is found nowhere.
bool locate_door(const char* door, const char** path, char* message, size_t message_size) {
  *path = door;
  if (!is_bare_door_name(door)) return true;
  char installed[kHostPathSize];
  const bool have_installed = installed_door_dir(installed, sizeof installed);
  if (!find_door_file(door, getenv(kDoorPathVariable), have_installed ? installed : nullptr,
                      door_file, sizeof door_file, message, message_size)) {
    return false;
  }
  *path = door_file;
  return true;
}

// Standard output as a terminal: whether it is one, and the size it tells (0 for what it
// does not tell).
struct TerminalSize {
  bool is_terminal;
  uint16_t rows;
  uint16_t columns;
};

TerminalSize terminal_size() {
  TerminalSize terminal = {};
  if (isatty(STDOUT_FILENO) == 0) return terminal;
  terminal.is_terminal = true;
  winsize size = {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) {
    terminal.rows = size.ws_row;
    terminal.columns = size.ws_col;
  }
  return terminal;
}

// The command line wins over the drop file, the drop file over the terminal. A telnet
// client's window size, once reported, wins over both but the command line.
uint16_t page_lines(const HostOptions& options, const DropFile* caller,
                    const TerminalSize& terminal) {
  if (options.lines >= 0) return static_cast<uint16_t>(options.lines);
  if (caller != nullptr && caller->lines_given) return static_cast<uint16_t>(caller->lines);
  if (options.socket_fd >= 0) return kFallbackRows;
  if (!terminal.is_terminal) return 0;
  return terminal.rows != 0 ? terminal.rows : kFallbackRows;
}

// The command line wins over the drop file, the drop file over the terminal; a caller on a
// pipe or socket gets the classic width until a telnet client reports its own.
uint16_t screen_columns(const HostOptions& options, const DropFile* caller,
                        const TerminalSize& terminal) {
  if (options.columns > 0) return static_cast<uint16_t>(options.columns);
  if (caller != nullptr && caller->columns_given) return static_cast<uint16_t>(caller->columns);
  if (options.socket_fd >= 0) return kDefaultColumns;
  return terminal.columns != 0 ? terminal.columns : kDefaultColumns;
}

}  // namespace

void door_name_of(const char* path, char* out, size_t out_size) {
  const char* slash = strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;
  size_t length = strlen(name);
  if (length > 3 && strcmp(name + length - 3, ".so") == 0) length -= 3;
  if (length >= out_size) length = out_size - 1;
  memcpy(out, name, length);
  out[length] = '\0';
}

namespace {

// A usage error: its line, and where to read on, not the whole usage text.
int usage_error(const char* message) {
  fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, message, kProgram);
  return kExitCannotRun;
}

// Decides what the options, the drop file (`caller`, or null) and the terminal mean for this
// run, once: the services work from the result alone.
HostSettings decide_settings(const HostOptions& options, const DropFile* caller) {
  HostSettings settings = {};
  settings.output_fd = options.socket_fd >= 0 ? options.socket_fd : STDOUT_FILENO;
  settings.input_fd = options.socket_fd >= 0 ? options.socket_fd : STDIN_FILENO;
  settings.telnet = options.socket_fd >= 0 && !options.raw;
  settings.charset = caller_charset(options, caller);
  // A passthru socket's line ends are the door's to send: no terminal turns LF into CR LF.
  settings.crlf = options.crlf || (options.socket_fd >= 0 && options.raw);
  settings.cookie_charset = options.cookie_charset;
  // An ASCII locale tells nothing of the terminal's ANSI; --charset ascii and a drop file do.
  settings.no_ansi = (settings.charset == Charset::kAscii &&
                      (options.charset_given || caller != nullptr)) ||
                     (caller != nullptr && caller->no_ansi);
  const TerminalSize terminal = terminal_size();
  settings.lines = page_lines(options, caller, terminal);
  settings.lines_fixed = options.lines >= 0;
  settings.columns = screen_columns(options, caller, terminal);
  settings.columns_fixed = options.columns > 0;
  const int timeout_ms = options.timeout > 0 ? options.timeout * 1000 : kPromptTimeoutMs;
  settings.prompt_timeout_ms = caller != nullptr
                                   ? prompt_timeout_for(caller->minutes_left, timeout_ms)
                                   : timeout_ms;
  settings.minutes_left = caller != nullptr ? caller->minutes_left : -1;
  settings.clock_fixed = options.clock_given;
  settings.clock = options.clock;
  settings.daily = options.daily;
  return settings;
}

// Reads the settings file that `config` names, else the installation's, which may be missing,
// into `options`. Returns false with `message` filled when the file is bad.
bool read_sysop_settings(const char* config, HostOptions* options, char* message,
                         size_t message_size) {
  if (config != nullptr) return read_settings_file(config, true, options, message, message_size);
  char installed[kHostPathSize];
  if (!installed_settings_path(installed, sizeof installed)) return true;
  return read_settings_file(installed, false, options, message, message_size);
}

int refuse_on_stderr(const char* message) {
  fprintf(stderr, "%s: %s\n", kProgram, message);
  return kExitCannotRun;
}

}  // namespace

int run_host(int argc, char** argv) {
  open_closed_standard_streams();
  char message[kLoaderMessageSize];
  HostOptions command_line;
  options_init(&command_line);
  if (!parse_options(argc, argv, &command_line, message, sizeof message)) {
    return usage_error(message);
  }
  if (command_line.help) {
    print_usage(stdout);
    return kExitDoorReturned;
  }
  if (command_line.version) {
    char kit[16];
    format_kit_version(kKitVersion, kit, sizeof kit);
    printf("doorhost %s, door kit %s\n", VANDREL_VERSION, kit);
    return kExitDoorReturned;
  }
  HostOptions settings_file;
  options_init(&settings_file);
  if (!read_sysop_settings(command_line.config, &settings_file, message, sizeof message)) {
    return refuse_on_stderr(message);
  }
  HostOptions options;
  combine_options(command_line, settings_file, &options);
  if (options.daily && options.clock_given) {
    return usage_error("--daily and --clock conflict: a cookie of the day follows the calendar");
  }
  // A log that cannot be opened keeps no caller from the door: said once, it is gone without.
  if (options.log != nullptr && !log_open(options.log, message, sizeof message)) {
    fprintf(stderr, "%s: %s\n", kProgram, message);
  }
  log_set_verbose(options.verbose);
  const char* given_drop = options.dropfile;
  if (given_drop == nullptr) given_drop = drop_file_from_environment();
  log_set_node(given_drop, options.socket_fd);
  if (!make_base_dir(options.base_dir, base_dir, sizeof base_dir, message, sizeof message) ||
      !check_base_dir(options.base_dir, message, sizeof message)) {
    return fail(message);
  }
  const int door_argc = argc - options.door_index;
  if (door_argc > kLargestDoorArgc) return fail("too many arguments for the door");

  const DropFile* caller = nullptr;
  bool socket_from_drop = false;
  if (given_drop != nullptr) {
    if (options.dropfile == nullptr) {
      host_note("drop file %s, named by %s", given_drop, kBbsdevDrpVariable);
    }
    char found[kHostPathSize];
    if (!find_drop_file(given_drop, found, sizeof found, message, sizeof message)) {
      return fail(message);
    }
    log_set_node(found, options.socket_fd);
    if (!read_found_drop_file(found, &drop, message, sizeof message)) return fail(message);
    caller = &drop;
    // A socket the drop file names is the caller's connection, unless --socket names one.
    if (options.socket_fd < 0 && drop.socket_fd >= 0) {
      options.socket_fd = drop.socket_fd;
      socket_from_drop = true;
      log_set_node(found, options.socket_fd);
    }
  }
  if (options.socket_fd >= 0 && !check_socket(options.socket_fd, message, sizeof message)) {
    if (!socket_from_drop) return fail(message);
    char named[kLoaderMessageSize + 64];
    snprintf(named, sizeof named, "%s (the socket of the drop file's line 3)", message);
    return fail(named);
  }
  if (options.raw && options.socket_fd < 0) {
    return fail("--raw needs --socket, or a drop file that names a socket");
  }

  const char* door_path = nullptr;
  if (!locate_door(argv[options.door_index], &door_path, message, sizeof message)) {
    return fail(message);
  }
  LoadedDoor door;
  if (!open_door(&door, door_path, message, sizeof message)) return fail(message);
  fill_service_table(&table);
  if (!bind_door(&door, door_path, &table, message, sizeof message)) {
    close_door(&door);
    return fail(message);
  }

  // A caller who hangs up must not end the host before the terminal is set right again.
  signal(SIGPIPE, SIG_IGN);
  install_terminal_restore_on_signals();
  host_services_init(decide_settings(options, caller));

  // The door's command line is the tail of the host's, its entry 0 (the door file) replaced
  // by the door's name; the host's vector already ends in the null entry.
  char name[256];
  door_name_of(door_path, name, sizeof name);
  char** door_argv = argv + options.door_index;
  door_argv[0] = name;

  door.variables->host_base_dir = base_dir;
  const int16_t result = door.entry(static_cast<int16_t>(door_argc), door_argv);
  const bool delivered = host_services_flush();
  close_all_host_files();
  note_door_end();
  close_door(&door);
  if (result == 0 || result == -1) {
    if (lost_caller(delivered, host_state()->keys)) return kExitCallerLost;
  }
  if (result == 0) return kExitDoorReturned;
  if (result == -1) return kExitDoorEnded;
  snprintf(message, sizeof message, "door file %.300s: the door was not bound (result %d)",
           door_path, result);
  return fail(message);
}
