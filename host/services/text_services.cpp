/*
 * Passes the string work to the C library and fits the results to the kit's 16-bit types.
 */
#include "host/services/text_services.h"

#include <cstring>

char* service_copy_text(char* dst, const char* src) { return strcpy(dst, src); }

char* service_copy_text_max(char* dst, const char* src, uint16_t count) {
  return strncpy(dst, src, count);
}

char* service_append_text(char* dst, const char* src) { return strcat(dst, src); }

int16_t service_compare_text(const char* a, const char* b) {
  const int order = strcmp(a, b);
  return static_cast<int16_t>(order < 0 ? -1 : order > 0 ? 1 : 0);
}

uint16_t service_text_length(const char* text) {
  // strnlen stops at 65535, so the cast cannot wrap: 70000 characters give 65535, not 4464.
  const size_t length = strnlen(text, UINT16_MAX);
  return static_cast<uint16_t>(length);
}
