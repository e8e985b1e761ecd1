#include "dos/name_case.h"

#include <cstring>

#include "formats/cookie_format.h"

bool dos_names_equal(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (dos_fold(*a) != dos_fold(*b)) return false;
  }
  return *a == *b;
}

bool dos_is_index_name(const char* name) {
  const size_t length = strlen(name);
  const size_t extension = strlen(kIndexExtension);
  return length > extension && dos_names_equal(name + length - extension, kIndexExtension);
}

void name_choice_start(NameChoice* c, const char* wanted) {
  c->wanted = wanted;
  c->index = dos_is_index_name(wanted);
  c->found = false;
  c->exact = false;
  c->chosen[0] = '\0';
}

bool name_choice_wins(const char* wanted, bool index, const char* chosen, const char* name) {
  if (chosen == nullptr) return true;
  return index ? strcmp(name, chosen) < 0 : strcmp(wanted, name) == 0;
}

bool name_choice_offer(NameChoice* c, const char* name) {
  if (!dos_names_equal(c->wanted, name)) return false;
  if (c->exact) return true;
  // Equal names without regard to case have one length, at most NAME_MAX bytes.
  const bool wins = name_choice_wins(c->wanted, c->index, c->found ? c->chosen : nullptr, name);
  if (wins) {
    memcpy(c->chosen, name, strlen(name) + 1);
    c->found = true;
    c->exact = !c->index && strcmp(c->wanted, name) == 0;
  }
  return true;
}
