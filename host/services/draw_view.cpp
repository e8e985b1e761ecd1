#include "host/services/draw_view.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "dos/name_case.h"
#include "formats/cookie_format.h"
#include "host/board/host_log.h"
#include "host/services/dos_path.h"
#include "host/services/services.h"

namespace {

// The names a run decides: the one the door asks for and "default" leave room to spare.
constexpr size_t kMostDecided = 8;

// How many records the index's view holds, each the chosen one, so that the door's draw can
// land on no other. The door throws away generator values above the last record: a view of
// one record would cost it 32768 values on average, one of 1024 records 32, in a page.
constexpr size_t kViewRecords = 1024;

struct Decided {
  // A page of its own, as the door reads it whole: its records touch no other.
  alignas(4096) unsigned char view[kViewRecords * kRecordSize];
  char name[kNameBufferSize];  // as the door asked, upper case
  char why[128];
  int cookie_fd;               // the chosen cookie file, open, until the door opens it
  DrawChoice choice;           // as the draw made it, in place
};
static_assert(sizeof Decided::view == 4096);

// What every run with a draw sets stands first, the large records after it, each touched
// only as far as a run fills it: the memory of a run's draw is four pages.
struct ViewState {
  bool active;             // a setting of the draw applies to the run
  bool fit;
  uint16_t group_count;
  uint16_t decided_count;
  const char* const* group_texts;  // the run's groups, each read when the door asks for it
  const char* base_dir;            // the door's host directory, as it writes its paths
  DrawRun run;
  RatedFiles rated;
  char cookie_dir[kHostPathSize];  // the door's cookie directory as found on disk, ending
                                   // in '/'
  GroupTable groups;               // the group of the name being decided, or none
  Decided decided[kMostDecided];
};

// Set up field by field as a run uses it: a cleared record would cost every run its stores.
ViewState view;

void note_lines(const char* lines, bool always) {
  if (!always && !log_verbose()) return;
  for (const char* line = lines; *line != '\0';) {
    const char* end = strchr(line, '\n');
    const size_t length = end != nullptr ? static_cast<size_t>(end - line) : strlen(line);
    host_note("%.*s", static_cast<int>(length), line);
    line += length + (end != nullptr ? 1 : 0);
  }
}

// The counts of the caller's rows, as the output would take the text.
void count_for_caller(void* context, RowCounter* rows, const char* text, size_t length,
                      bool utf8) {
  output_count_rows(static_cast<const Output*>(context), rows, text, length,
                    utf8 ? TextCharset::kUtf8 : TextCharset::kCp437);
}

// The page as it stands now, for --fit; null when nothing can prompt.
const FitScreen* screen_now(FitScreen* screen) {
  if (!view.fit) return nullptr;
  HostState* state = host_state();
  Paging* paging = &state->paging;
  paging_take_screen_size(paging);
  if (paging->lines == 0 || paging->nonstop) return nullptr;
  screen->start = state->out.rows;
  screen->page_rows = paging->lines > 1 ? paging->lines - 1u : 1u;
  screen->cookie_charset = state->settings.cookie_charset;
  screen->count = count_for_caller;
  screen->context = &state->out;
  return screen;
}

// The name of the door's `path` when it names a file of `extension` in its cookie directory,
// else false.
bool name_in_cookie_dir(const char* path, const char* extension, char* name) {
  const size_t base_length = strlen(view.base_dir);
  const size_t dir_length = strlen(kCookieDirectory);
  if (strncmp(path, view.base_dir, base_length) != 0 ||
      strncmp(path + base_length, kCookieDirectory, dir_length) != 0) {
    return false;
  }
  const char* file = path + base_length + dir_length;
  const size_t length = strlen(file);
  const size_t extension_length = strlen(extension);
  if (length <= extension_length || length - extension_length > kLongestName ||
      !dos_names_equal(file + length - extension_length, extension)) {
    return false;
  }
  memcpy(name, file, length - extension_length);
  name[length - extension_length] = '\0';
  return true;
}

Decided* decided_of(const char* upper) {
  for (uint16_t i = 0; i < view.decided_count; ++i) {
    if (strcmp(view.decided[i].name, upper) == 0) return &view.decided[i];
  }
  return nullptr;
}

// The draw's decision for the cookie file `name` the door opens: made once in a run, so that
// the door's second call for the same name gets the same cookie and a deck takes one step.
Decided* decide(const char* name) {
  char upper[kNameBufferSize];
  upper_name(name, upper);
  if (Decided* known = decided_of(upper)) return known;
  if (view.decided_count == kMostDecided) return nullptr;
  // Of the run's groups, the one of this name is read; it was read once when it was given.
  view.groups.count = 0;
  for (uint16_t g = 0; g < view.group_count; ++g) {
    if (!group_text_names(view.group_texts[g], name)) continue;
    CookieGroup group;
    char why[256];
    if (parse_group(view.group_texts[g], &group, why, sizeof why)) {
      group_table_put(&view.groups, group, 0, why, sizeof why);
    }
    break;
  }
  Decided* d = &view.decided[view.decided_count++];
  memcpy(d->name, upper, sizeof upper);
  FitScreen screen;
  draw_decide(&view.run, view.cookie_dir, name, screen_now(&screen), &d->choice);
  d->cookie_fd = draw_take_cookie_fd();
  note_lines(draw_notes(d->choice), false);
  note_lines(draw_faults(d->choice), true);
  if (d->choice.outcome == DrawOutcome::kChosen) {
    for (size_t r = 0; r < kViewRecords; ++r) {
      encode_cookie_offset(d->choice.offset, d->view + r * kRecordSize);
    }
  }
  const CookieGroup* group = find_group(&view.groups, name);
  if (group != nullptr) {
    snprintf(d->why, sizeof d->why, "no member of group %s can be shown", group->name);
  } else {
    snprintf(d->why, sizeof d->why, "%s%s is a rated file, not for this caller", upper,
             kCookieExtension);
  }
  return d;
}

}  // namespace

bool draw_view_begin(const DrawDecision& decision, const char* base_dir, time_t now,
                     char* message, size_t message_size) {
  view.active = false;
  view.decided_count = 0;
  if (decision.fit && host_state()->settings.lines == 0) {
    snprintf(message, message_size,
             "--fit needs a page: with --lines 0, or output that is no terminal and no page "
             "told, no cookie is too long");
    return false;
  }
  view.active = decision.deck || decision.fit || decision.group_count > 0 ||
                decision.rated != nullptr;
  if (!view.active) return true;
  view.groups.count = 0;
  view.rated = RatedFiles{};
  char why[256];
  view.group_texts = decision.groups;
  view.group_count = decision.group_count;
  if (decision.rated != nullptr) {
    parse_rated(decision.rated, &view.rated, why, sizeof why);
    view.rated.level_given = true;
    view.rated.level = decision.rated_level;
  }
  view.fit = decision.fit;
  DrawPlan plan = {};
  plan.settings = {&view.groups, &view.rated, decision.deck, decision.fit, decision.daily,
                   decision.cookie_charset};
  plan.state_dir = decision.state_dir;
  plan.caller = decision.caller;
  plan.level = decision.level;
  plan.clock_fixed = decision.clock_fixed;
  plan.clock = decision.clock;
  plan.now = now;
  // The notes are only ever lines of --verbose.
  plan.quiet = !log_verbose();
  char notes[1024] = "";
  char faults[1024] = "";
  draw_run_begin(&view.run, plan, notes, sizeof notes, faults, sizeof faults);
  note_lines(notes, false);
  note_lines(faults, true);
  view.base_dir = base_dir;
  char door_dir[kHostPathSize];
  snprintf(door_dir, sizeof door_dir, "%s%s", base_dir, kCookieDirectory);
  if (!resolve_dos_path(door_dir, view.cookie_dir, sizeof view.cookie_dir)) {
    view.cookie_dir[0] = '\0';
  }
  return true;
}

DoorFile draw_view_of(const char* path, const char* mode) {
  DoorFile file = {DoorFileKind::kAsAsked, path, nullptr, 0, nullptr, -1};
  if (!view.active || path == nullptr || mode == nullptr || view.cookie_dir[0] == '\0') {
    return file;
  }
  char name[kNameBufferSize];
  if (strcmp(mode, "rt") == 0 && name_in_cookie_dir(path, kCookieExtension, name)) {
    Decided* d = decide(name);
    if (d == nullptr || d->choice.outcome == DrawOutcome::kPassThrough) return file;
    if (d->choice.outcome == DrawOutcome::kRefused) {
      file.kind = DoorFileKind::kRefused;
      file.why = d->why;
      return file;
    }
    file.kind = DoorFileKind::kCookieFile;
    file.path = draw_cookie_path(d->choice);
    // The first open takes the file the draw read; any later one opens it by its path.
    file.fd = d->cookie_fd;
    d->cookie_fd = -1;
    return file;
  }
  if (strcmp(mode, "rb") == 0 && name_in_cookie_dir(path, kIndexExtension, name)) {
    char upper[kNameBufferSize];
    upper_name(name, upper);
    const Decided* d = decided_of(upper);
    if (d == nullptr || d->choice.outcome != DrawOutcome::kChosen) return file;
    file.kind = DoorFileKind::kIndexView;
    file.path = draw_index_path(d->choice);
    file.bytes = d->view;
    file.size = sizeof d->view;
  }
  return file;
}

void draw_view_end() {
  for (uint16_t i = 0; i < view.decided_count; ++i) {
    if (view.decided[i].cookie_fd >= 0) close(view.decided[i].cookie_fd);
    view.decided[i].cookie_fd = -1;
  }
  draw_run_end(&view.run);
  view.active = false;
}
