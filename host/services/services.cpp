#include "host/services/services.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/services/cookie_text.h"
#include "host/board/door_notes.h"
#include "host/board/host_log.h"
#include "host/services/file_services.h"
#include "host/caller/hangup.h"
#include "host/services/text_services.h"

namespace {

// Most output fits here; a longer one takes a buffer of its own size.
constexpr size_t kPrintBufferSize = 1024;

// The state and service_print's buffer from the start of a page, side by side: what a run
// touches of them lies in two pages.
struct Services {
  char print_buffer[kPrintBufferSize];
  HostState state;
};
alignas(4096) Services services;
HostState& state = services.state;
char (&print_buffer)[kPrintBufferSize] = services.print_buffer;

}  // namespace

HostState* host_state() { return &state; }

namespace {

void await_window_size() {
  output_raw(&state.out, reinterpret_cast<const char*>(kTelnetDoNaws), sizeof kTelnetDoNaws);
  if (!output_flush(&state.out)) return;
  const int64_t deadline_ms = monotonic_ms() + kWindowSizeWaitMs;
  while (!state.telnet.size_reported && !state.telnet.naws_refused) {
    const int64_t left = deadline_ms - monotonic_ms();
    if (left <= 0) break;
    if (!keyboard_take_arrived(&state.keys, static_cast<int>(left))) break;
  }
  paging_take_screen_size(&state.paging);
}

}  // namespace

bool host_take_client_input() {
  keyboard_take_arrived(&state.keys, 0);
  return !hung_up();
}

void host_services_init(const HostSettings& settings) {
  state.settings = settings;
  output_init(&state.out, settings.output_fd, settings.charset, settings.crlf);
  cookie_text_init(&state.cookie, settings.cookie_charset);
  keyboard_init(&state.keys, settings.input_fd);
  // output_init counted the rows of a screen kDefaultColumns wide.
  if (settings.columns > 0) rows_set_columns(&state.out.rows, settings.columns);
  state.out.no_ansi = settings.no_ansi;
  paging_init(&state.paging, &state.out, &state.keys, settings.lines);
  state.paging.timeout_ms = settings.prompt_timeout_ms;
  // The caller's time bounds the prompts and the output alike.
  if (settings.logoff != 0) {
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t left_ms = (settings.logoff - now.tv_sec) * 1000 - now.tv_nsec / 1000000;
    state.paging.call_ends_ms = monotonic_ms() + (left_ms > 0 ? left_ms : 0);
  } else if (settings.minutes_left >= 0) {
    state.paging.call_ends_ms =
        monotonic_ms() + static_cast<int64_t>(settings.minutes_left) * 60 * 1000;
  }
  state.out.ends_ms = state.paging.call_ends_ms;
  // A fixed clock promises a run that repeats, a cookie of the day a day that does.
  if (settings.daily) {
    random_init_daily(&state.random, random_day_of(time(nullptr)));
  } else {
    random_init(&state.random, settings.clock_fixed ? 0 : random_entropy());
  }
  state.paging.lines_fixed = settings.lines_fixed;
  state.paging.columns_fixed = settings.columns_fixed;
  keyboard_watch_output(&state.keys, settings.output_fd);
  if (settings.telnet) {
    telnet_init(&state.telnet);
    output_use_telnet(&state.out);
    keyboard_use_telnet(&state.keys, &state.telnet);
    await_window_size();
  }
}

bool host_services_flush() {
  end_cookie_text(&state.cookie, &state.paging);
  if (output_flush(&state.out)) return true;
  // The caller's time ran out: the rest of the text is dropped as after a stop, and the
  // caller is not lost.
  if (state.out.time_up) host_note("the caller's time was up: the door's text was cut there");
  return state.out.time_up;
}

int16_t service_print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The door prints a cookie's text as the argument of "%s", its own texts as formats.
  if (format != nullptr && strcmp(format, "%s") == 0) {
    const char* text = va_arg(args, const char*);
    va_end(args);
    if (text == nullptr) return -1;
    const size_t length = strlen(text);
    write_cookie_text(&state.cookie, &state.paging, text, length);
    return static_cast<int16_t>(length > INT16_MAX ? INT16_MAX : length);
  }
  end_cookie_text(&state.cookie, &state.paging);
  va_list again;
  va_copy(again, args);
  const int length = vsnprintf(print_buffer, sizeof print_buffer, format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    return -1;
  }
  const size_t size = static_cast<size_t>(length) + 1;
  if (size <= sizeof print_buffer) {
    paging_write(&state.paging, print_buffer, static_cast<size_t>(length));
  } else if (char* large = static_cast<char*>(malloc(size))) {
    vsnprintf(large, size, format, again);
    paging_write(&state.paging, large, static_cast<size_t>(length));
    free(large);
  } else {
    // Without memory for the whole text, the caller gets what fits.
    paging_write(&state.paging, print_buffer, sizeof print_buffer - 1);
  }
  va_end(again);
  return static_cast<int16_t>(length > INT16_MAX ? INT16_MAX : length);
}

int32_t service_get_time(int32_t* time_out) {
  const int32_t now =
      state.settings.clock_fixed ? state.settings.clock : static_cast<int32_t>(time(nullptr));
  if (time_out != nullptr) *time_out = now;
  return now;
}

int16_t service_random() { return random_next(&state.random); }

void service_seed_random(uint16_t seed) { random_seed(&state.random, seed); }

void service_pause() { paging_pause(&state.paging); }

// A display begins: the page goes on from what the run wrote before, and an answer given
// before holds. The door shows a cookie (door_notes.h).
void service_paging_begin() { note_door_display(); }

uint8_t service_paging_check() {
  // A caller who hung up stops the cookie at once; one who only stopped sending reads on.
  if (!host_take_client_input()) return 1;
  return paging_check(&state.paging) ? 1 : 0;
}

void fill_service_table(HostServiceTable* table) {
  *table = make_service_table({
      .open_file = service_open_file,
      .seek = service_seek,
      .tell = service_tell,
      .read_line = service_read_line,
      .close_file = service_close_file,
      .read_block = service_read_block,
      .print = service_print,
      .at_end = service_at_end,
      .random = service_random,
      .seed_random = service_seed_random,
      .copy_text = service_copy_text,
      .copy_text_max = service_copy_text_max,
      .append_text = service_append_text,
      .compare_text = service_compare_text,
      .text_length = service_text_length,
      .get_time = service_get_time,
      .pause = service_pause,
      .paging_begin = service_paging_begin,
      .paging_check = service_paging_check,
  });
}
