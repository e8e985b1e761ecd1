#include "host/run.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "formats/charset.h"
#include "host/board/base_dir.h"
#include "host/board/config.h"
#include "host/board/door_notes.h"
#include "host/board/dropfile.h"
#include "host/board/host_log.h"
#include "host/board/options.h"
#include "host/caller/hangup.h"
#include "host/decide.h"
#include "host/services/door_loader.h"
#include "host/services/door_search.h"
#include "host/services/dos_path.h"
#include "host/services/draw_view.h"
#include "host/services/file_services.h"
#include "host/services/services.h"

namespace {

// The most entries a door's command line can count.
constexpr int kLargestDoorArgc = INT16_MAX;
// A phase's status when the run goes on to the next phase; any other is the run's exit status.
constexpr int kGoOn = -1;

// What a run keeps from phase to phase, in run_host's frame: the options point into the
// settings file's text, and the door reads the service table and the base directory during
// its call. The buffers start as they are, each written before it is read: clearing them
// would add some 70 KiB of stores to every run.
// What every run uses stands first and the large buffers after it, each touched only as far
// as a run fills it: a page of memory first touched costs a run more than its work on it.
struct Run {
  int argc = 0;
  char** argv = nullptr;
  HostOptions options;         // the sysop's: the command line over the settings file
  const DropFile* caller = nullptr;  // the caller as the board describes it: &drop, or null
  const char* door_path = nullptr;   // the door file: DOOR, or door_file
  LoadedDoor door = {};
  HostServiceTable table;
  int door_argc = 0;
  int16_t result = 0;                // what the door's entry returned
  bool delivered = false;            // the door's output reached the caller
  char base_dir[kLongestBaseDir + 1];
  char door_name[256];               // the door's entry 0 of its command line
  char message[kLoaderMessageSize];
  char door_file[kHostPathSize];     // where a door named bare was found
  DropFile drop;
  SettingsText settings_text;  // the settings file's, which the options point into
};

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

// A usage error: its line, and where to read on, not the whole usage text.
int usage_error(const char* message) {
  message_to_stderr(message, "Try 'doorhost --help'.\n");
  return kExitCannotRun;
}

int refuse_on_stderr(const char* message) {
  message_to_stderr(message);
  return kExitCannotRun;
}

// `message`, about the value of the option that stores in `field`, after the settings file's
// place of it when the file gave it ("doorhost.conf:3: base directory ...").
int fail_at_origin(const HostOptions& options, const char* HostOptions::*field,
                   const char* message) {
  char origin[kHostPathSize + 16];
  setting_origin(options, field, origin, sizeof origin);
  host_message("%s%s", origin, message);
  return kExitCannotRun;
}

// Reads the settings file that `config` names, else the installation's, which may be missing,
// into `options`. Returns false with `message` filled when the file is bad.
bool read_sysop_settings(const char* config, SettingsText* text, HostOptions* options,
                         char* message, size_t message_size) {
  if (config != nullptr) {
    return read_settings_file(config, true, text, options, message, message_size);
  }
  char installed[kHostPathSize];
  if (!installed_settings_path(installed, sizeof installed)) return true;
  return read_settings_file(installed, false, text, options, message, message_size);
}

// The settings phase: the command line, then the settings file it names (else the
// installation's), each read once and combined by the rule of precedence. --help and
// --version end the run here.
int read_settings(Run* run) {
  HostOptions command_line;
  options_init(&command_line);
  if (!parse_options(run->argc, run->argv, &command_line, run->message, sizeof run->message)) {
    return usage_error(run->message);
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
  // The door gets them as its own (its -q, -p and -f are letters of any argument): a sysop
  // who added one at the end of a line learns where it goes.
  if (options_after_door(run->argc, run->argv, command_line.door_index, run->message,
                         sizeof run->message)) {
    message_to_stderr(run->message);
  }
  HostOptions settings_file;
  options_init(&settings_file);
  if (!read_sysop_settings(command_line.config, &run->settings_text, &settings_file,
                           run->message, sizeof run->message)) {
    return refuse_on_stderr(run->message);
  }
  combine_options(command_line, settings_file, &run->options);
  if (run->options.daily && run->options.clock_given) {
    return usage_error("--daily and --clock conflict: a cookie of the day follows the calendar");
  }
  if (!draw_options_hold(run->options, run->message, sizeof run->message)) {
    return refuse_on_stderr(run->message);
  }
  return kGoOn;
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

// Reads the caller's drop file, which `named` names, into the run. Returns false with the
// run's message filled when it is found nowhere or is bad.
bool read_caller(Run* run, const Said<const char*>& named) {
  if (named.from == Source::kDropFile) {
    host_note("drop file %s, named by %s", named.value, kBbsdevDrpVariable);
  }
  char found[kHostPathSize];
  if (!find_drop_file(named.value, found, sizeof found, run->message, sizeof run->message)) {
    return false;
  }
  log_set_node(found, run->options.socket_fd);
  if (!read_found_drop_file(found, &run->drop, run->message, sizeof run->message)) return false;
  run->caller = &run->drop;
  const Said<int32_t> socket = caller_socket(run->options, run->caller);
  if (socket.from == Source::kDropFile) log_set_node(found, socket.value);
  return true;
}

// The board phase: the log, the base directory, and the caller's drop file and connection,
// each checked.
int set_up_board(Run* run) {
  const HostOptions& options = run->options;
  char* message = run->message;
  const size_t message_size = sizeof run->message;
  // A log that cannot be opened keeps no caller from the door: said once, it is gone without.
  if (options.log != nullptr && !log_open(options.log, message, message_size)) {
    char origin[kHostPathSize + 16];
    setting_origin(options, &HostOptions::log, origin, sizeof origin);
    char line[sizeof origin + sizeof run->message];
    snprintf(line, sizeof line, "%s%s", origin, message);
    message_to_stderr(line);
  }
  log_set_verbose(options.verbose);
  const Said<const char*> drop_file = drop_file_named(options, drop_file_from_environment());
  log_set_node(drop_file.value, options.socket_fd);
  if (!make_base_dir(options.base_dir, run->base_dir, sizeof run->base_dir, message,
                     message_size) ||
      !check_base_dir(options.base_dir, message, message_size)) {
    return fail_at_origin(options, &HostOptions::base_dir, message);
  }
  run->door_argc = run->argc - options.door_index;
  if (run->door_argc > kLargestDoorArgc) return fail("too many arguments for the door");
  if (drop_file.value != nullptr && !read_caller(run, drop_file)) {
    return fail_at_origin(options, &HostOptions::dropfile, message);
  }
  const Said<int32_t> socket = caller_socket(options, run->caller);
  if (socket.value >= 0 && !check_socket(socket.value, message, message_size)) {
    if (socket.from != Source::kDropFile) return fail(message);
    char named[kLoaderMessageSize + 64];
    snprintf(named, sizeof named, "%s (the socket of the drop file's line 3)", message);
    return fail(named);
  }
  if (options.raw && socket.value < 0) {
    return fail("--raw needs --socket, or a drop file that names a socket");
  }
  return kGoOn;
}

// Writes into `out` the door file a DOOR argument names and points *path at it. Returns false
// with `message` filled when a bare name is found nowhere.
bool locate_door(const char* door, char* out, size_t out_size, const char** path,
                 char* message, size_t message_size) {
  *path = door;
  if (!is_bare_door_name(door)) return true;
  char installed[kHostPathSize];
  const bool have_installed = installed_door_dir(installed, sizeof installed);
  if (!find_door_file(door, getenv(kDoorPathVariable), have_installed ? installed : nullptr,
                      out, out_size, message, message_size)) {
    return false;
  }
  *path = out;
  return true;
}

// The door phase: the door file found, loaded and bound to the host's services.
int load_door(Run* run) {
  char* message = run->message;
  const size_t message_size = sizeof run->message;
  if (!locate_door(run->argv[run->options.door_index], run->door_file, sizeof run->door_file,
                   &run->door_path, message, message_size) ||
      !open_door(&run->door, run->door_path, message, message_size)) {
    return fail(message);
  }
  fill_service_table(&run->table);
  if (!bind_door(&run->door, run->door_path, &run->table, message, message_size)) {
    close_door(&run->door);
    return fail(message);
  }
  return kGoOn;
}

// Standard output as a terminal: whether it is one, the size it tells, and what its locale's
// character set means when the caller's is left to it.
Terminal learn_terminal(const HostOptions& options, const DropFile* caller) {
  Terminal terminal = {};
  terminal.charset = Charset::kAscii;
  if (isatty(STDOUT_FILENO) != 0) {
    terminal.is_terminal = true;
    winsize size = {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) {
      terminal.rows = size.ws_row;
      terminal.columns = size.ws_col;
    }
  }
  // Only the character set is wanted of the locale, and most often its name tells it.
  if (charset_from_locale(options, caller)) terminal.charset = locale_charset();
  return terminal;
}

// The draw phase: the settings for this caller decided, the services set up on them, and
// the door's call, which draws and shows its cookie.
int draw(Run* run) {
  // A caller who hangs up must not end the host before the terminal is set right again.
  signal(SIGPIPE, SIG_IGN);
  install_terminal_restore_on_signals();
  const Terminal terminal = learn_terminal(run->options, run->caller);
  host_services_init(decide_settings(run->options, run->caller, terminal));
  if (!draw_view_begin(decide_draw(run->options, run->caller, getuid()), run->base_dir,
                       time(nullptr), run->message, sizeof run->message)) {
    close_door(&run->door);
    return fail(run->message);
  }

  // The door's command line is the tail of the host's, its entry 0 (the door file) replaced
  // by the door's name; the host's vector already ends in the null entry.
  door_name_of(run->door_path, run->door_name, sizeof run->door_name);
  char** door_argv = run->argv + run->options.door_index;
  door_argv[0] = run->door_name;

  run->door.variables->host_base_dir = run->base_dir;
  run->result = run->door.entry(static_cast<int16_t>(run->door_argc), door_argv);
  run->delivered = host_services_flush();
  return kGoOn;
}

// Whether the run lost its caller (it then ends with status 3), and why, for the sysop's log:
// a caller on a socket is named on standard error too, which is then the board's, not the
// caller's screen.
bool lost_caller(bool delivered, const Keyboard& keys, bool on_socket) {
  const char* why = nullptr;
  if (hung_up()) {
    why = "hang-up (SIGHUP)";
  } else if (!delivered) {
    why = "the output to the caller failed or stalled";
  } else if (keys.ended) {
    why = "the caller's input ended while a prompt waited for a key";
  }
  if (why != nullptr && on_socket) {
    host_message_and_stderr("the caller was lost: %s", why);
  } else if (why != nullptr) {
    host_note("the caller was lost: %s", why);
  }
  return why != nullptr;
}

// The ending phase: the door's files and the door closed, and the exit status told by what
// the door returned and whether the caller stayed.
int end_run(Run* run) {
  close_all_host_files();
  draw_view_end();
  note_door_end();
  // The door stays loaded until the process ends, which is at hand: unloading it would cost
  // every pick the teardown of its mappings, which the exit does anyway.
  const int16_t result = run->result;
  const bool on_socket = caller_socket(run->options, run->caller).value >= 0;
  if ((result == 0 || result == -1) &&
      lost_caller(run->delivered, host_state()->keys, on_socket)) {
    return kExitCallerLost;
  }
  if (result == 0) return kExitDoorReturned;
  if (result == -1) return kExitDoorEnded;
  snprintf(run->message, sizeof run->message,
           "door file %.300s: the door was not bound (result %d)", run->door_path, result);
  return fail(run->message);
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

int run_host(int argc, char** argv) {
  open_closed_standard_streams();
  Run run;
  run.argc = argc;
  run.argv = argv;
  int status = read_settings(&run);
  if (status == kGoOn) status = set_up_board(&run);
  if (status == kGoOn) status = load_door(&run);
  if (status == kGoOn) status = draw(&run);
  if (status == kGoOn) status = end_run(&run);
  return status;
}
