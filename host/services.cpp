#include "host/services.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "host/file_services.h"
#include "host/text_services.h"

namespace {

HostState state;

// Most output fits here; a longer one takes a buffer of its own size.
constexpr size_t kPrintBufferSize = 1024;
char print_buffer[kPrintBufferSize];

// Puts `fn` into slot `number`; Fn is the kit's type, so a service whose signature differs
// from the kit's does not compile.
template <typename Fn>
void put(HostServiceTable* table, HostService number, Fn fn) {
  table->slot[number] = reinterpret_cast<HostServiceSlot>(fn);
}

}  // namespace

HostState* host_state() { return &state; }

void host_services_init(const HostSettings& settings) {
  output_init(&state.out, settings.output_fd, settings.charset, settings.crlf);
  keyboard_init(&state.keys, settings.input_fd);
  paging_init(&state.paging, &state.out, &state.keys, settings.lines);
  state.paging.timeout_ms = settings.prompt_timeout_ms;
  random_seed(&state.random, 0);
  state.clock_fixed = settings.clock_fixed;
  state.clock = settings.clock;
}

bool host_services_flush() { return output_flush(&state.out); }

int16_t service_print(const char* format, ...) {
  va_list args;
  va_start(args, format);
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
    output_text(&state.out, print_buffer, static_cast<size_t>(length));
  } else if (char* large = static_cast<char*>(malloc(size))) {
    vsnprintf(large, size, format, again);
    output_text(&state.out, large, static_cast<size_t>(length));
    free(large);
  } else {
    // Without memory for the whole text, the caller gets what fits.
    output_text(&state.out, print_buffer, sizeof print_buffer - 1);
  }
  va_end(again);
  return static_cast<int16_t>(length > INT16_MAX ? INT16_MAX : length);
}

int32_t service_get_time(int32_t* time_out) {
  const int32_t now = state.clock_fixed ? state.clock : static_cast<int32_t>(time(nullptr));
  if (time_out != nullptr) *time_out = now;
  return now;
}

int16_t service_random() { return random_next(&state.random); }

void service_seed_random(uint16_t seed) { random_seed(&state.random, seed); }

void service_pause() { paging_pause(&state.paging); }

void service_paging_begin() { paging_begin(&state.paging); }

uint8_t service_paging_check() { return paging_check(&state.paging) ? 1 : 0; }

void fill_service_table(HostServiceTable* table) {
  *table = HostServiceTable{};
  put<HostOpenFileFn>(table, kServiceOpenFile, service_open_file);
  put<HostSeekFn>(table, kServiceSeek, service_seek);
  put<HostTellFn>(table, kServiceTell, service_tell);
  put<HostReadLineFn>(table, kServiceReadLine, service_read_line);
  put<HostCloseFileFn>(table, kServiceCloseFile, service_close_file);
  put<HostReadBlockFn>(table, kServiceReadBlock, service_read_block);
  put<HostPrintFn>(table, kServicePrint, service_print);
  put<HostAtEndFn>(table, kServiceAtEnd, service_at_end);
  put<HostRandomFn>(table, kServiceRandom, service_random);
  put<HostSeedRandomFn>(table, kServiceSeedRandom, service_seed_random);
  put<HostCopyTextFn>(table, kServiceCopyText, service_copy_text);
  put<HostCopyTextMaxFn>(table, kServiceCopyTextMax, service_copy_text_max);
  put<HostAppendTextFn>(table, kServiceAppendText, service_append_text);
  put<HostCompareTextFn>(table, kServiceCompareText, service_compare_text);
  put<HostTextLengthFn>(table, kServiceTextLength, service_text_length);
  put<HostGetTimeFn>(table, kServiceGetTime, service_get_time);
  put<HostPauseFn>(table, kServicePause, service_pause);
  put<HostPagingBeginFn>(table, kServicePagingBegin, service_paging_begin);
  put<HostPagingCheckFn>(table, kServicePagingCheck, service_paging_check);
}
