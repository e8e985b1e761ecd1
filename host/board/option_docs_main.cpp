// option_docs, a tool of the build: writes what the manual page or the settings file tells of
// doorhost's options, made from the table of options (option_docs.h), into the hand-written
// rest of the file, a template, in place of its marker lines.
//
//   option_docs page TEMPLATE OUT
//       the manual page: every option's entry at the line `.\" @options`
//   option_docs settings TEMPLATE OUT [NAME=VALUE...]
//       the settings file: at the line `# @options` the options it takes, at `# @run-options`
//       those of one caller or one run; NAME=VALUE sets NAME's line to VALUE, where the
//       others stand commented out with their samples
//
// Each marker stands once in its template. Exits 0 when OUT is written, else 1 with a
// message; OUT is then left as it was.
#include <cstdio>
#include <cstring>

#include "host/board/option_docs.h"

namespace {

constexpr size_t kLargestTemplate = 262144;
constexpr size_t kMostSets = 8;

char template_text[kLargestTemplate + 1];

struct Set {
  const char* name;
  size_t name_length;
  const char* value;
};

struct Marker {
  const char* line;
  int seen;
};

bool fail(const char* format, const char* a, const char* b = "") {
  fprintf(stderr, "option_docs: ");
  fprintf(stderr, format, a, b);
  fputc('\n', stderr);
  return false;
}

const char* value_set(const Set* sets, size_t count, const char* name) {
  for (size_t i = 0; i < count; ++i) {
    if (strlen(name) == sets[i].name_length &&
        strncmp(sets[i].name, name, sets[i].name_length) == 0) {
      return sets[i].value;
    }
  }
  return nullptr;
}

// Writes the entries that stand at `marker` (an index into the page's or the settings file's
// markers).
bool write_entries(bool page, size_t marker, const Set* sets, size_t set_count, FILE* out) {
  size_t count = 0;
  const HostOption* options = host_options(&count);
  bool first = true;
  for (size_t i = 0; i < count; ++i) {
    const HostOption& option = options[i];
    char message[256];
    bool ok = true;
    if (page) {
      ok = write_page_entry(option, out, message, sizeof message);
    } else {
      if (option.command_line_only || option.doc.per_run != (marker == 1)) continue;
      if (!first) fputc('\n', out);
      ok = write_settings_entry(option, value_set(sets, set_count, option.name), out, message,
                                sizeof message);
    }
    if (!ok) return fail("%s", message);
    first = false;
  }
  return true;
}

bool run(int argc, char** argv) {
  if (argc < 4 || (strcmp(argv[1], "page") != 0 && strcmp(argv[1], "settings") != 0) ||
      (strcmp(argv[1], "page") == 0 && argc != 4)) {
    return fail("usage: option_docs page TEMPLATE OUT | settings TEMPLATE OUT [NAME=VALUE...]",
                "");
  }
  const bool page = strcmp(argv[1], "page") == 0;
  const char* template_path = argv[2];
  const char* out_path = argv[3];

  Set sets[kMostSets];
  size_t set_count = 0;
  for (int i = 4; i < argc; ++i) {
    const char* equals = strchr(argv[i], '=');
    if (equals == nullptr || set_count == kMostSets) return fail("cannot set '%s'", argv[i]);
    sets[set_count] = {argv[i], static_cast<size_t>(equals - argv[i]), equals + 1};
    char name[64];
    snprintf(name, sizeof name, "%.*s", static_cast<int>(sets[set_count].name_length), argv[i]);
    const HostOption* option = find_host_option(name);
    if (option == nullptr || option->command_line_only) {
      return fail("the settings file takes no option '%s'", name);
    }
    ++set_count;
  }

  FILE* in = fopen(template_path, "r");
  if (in == nullptr) return fail("cannot read %s", template_path);
  const size_t size = fread(template_text, 1, sizeof template_text, in);
  const bool read_error = ferror(in) != 0;
  fclose(in);
  if (read_error || size > kLargestTemplate) {
    return fail("cannot read %s whole", template_path);
  }
  template_text[size] = '\0';

  Marker page_markers[] = {{".\\\" @options", 0}};
  Marker settings_markers[] = {{"# @options", 0}, {"# @run-options", 0}};
  Marker* markers = page ? page_markers : settings_markers;
  const size_t marker_count = page ? 1 : 2;

  char new_path[4096];
  snprintf(new_path, sizeof new_path, "%s.new", out_path);
  FILE* out = fopen(new_path, "w");
  if (out == nullptr) return fail("cannot write %s", new_path);
  bool ok = true;
  for (const char* line = template_text; ok && *line != '\0';) {
    const size_t length = strcspn(line, "\n");
    size_t marker = 0;
    while (marker < marker_count && !(strlen(markers[marker].line) == length &&
                                      strncmp(markers[marker].line, line, length) == 0)) {
      ++marker;
    }
    if (marker < marker_count) {
      ++markers[marker].seen;
      ok = write_entries(page, marker, sets, set_count, out);
    } else {
      fprintf(out, "%.*s\n", static_cast<int>(length), line);
    }
    line += length;
    if (*line == '\n') ++line;
  }
  for (size_t i = 0; ok && i < marker_count; ++i) {
    if (markers[i].seen != 1) {
      ok = fail("%s needs the line '%s' once", template_path, markers[i].line);
    }
  }
  if (fclose(out) != 0 && ok) ok = fail("cannot write %s", new_path);
  if (ok && rename(new_path, out_path) != 0) ok = fail("cannot write %s", out_path);
  if (!ok) remove(new_path);
  return ok;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv) ? 0 : 1; }
