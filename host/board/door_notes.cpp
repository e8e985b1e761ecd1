#include "host/board/door_notes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "dos/name_case.h"
#include "host/services/dos_path.h"
#include "host/board/host_log.h"
#include "paths/follow.h"

namespace {

constexpr size_t kExtensionLength = 4;  // ".APH", ".IDX"
constexpr size_t kReasonSize = 2 * kHostPathSize + 128;
// The reasons of one run: the pair named and "default" fill it far from full.
constexpr size_t kReasonsSize = 4096;

enum class PairState : unsigned char {
  kNone,          // no cookie file asked for yet
  kCookieFailed,  // the cookie file did not open
  kIndexFailed,   // the cookie file opened, its index did not
  kOpen,          // both opened
};

// The pair the door is trying: its cookie file as the door named it (for telling its
// index), and both files as found on disk. The three names stand one after another in
// `names`, so that an attempt touches no more memory than its names take.
struct Attempt {
  PairState state;
  int error;        // of the file that did not open
  bool unresolved;  // that file's path was too long to resolve
  bool refused;     // the draw kept the cookie file from the door: `why_refused` says why
  bool cookie_dated;        // the cookie file's modification time is known
  timespec cookie_changed;  // as its descriptor told it when it opened
  size_t cookie_at;         // where the cookie file's name begins in `names`
  size_t index_at;          // and the index's, after it
  char names[3 * kHostPathSize];  // the cookie file as asked, as found, and its index
  char why_refused[kReasonSize];
};

const char* asked_of(const Attempt& a) { return a.names; }
const char* cookie_of(const Attempt& a) { return a.names + a.cookie_at; }
const char* index_of(const Attempt& a) { return a.names + a.index_at; }

Attempt attempt;
// The run's flags beside the attempt, which every run writes: a run whose cookie shows
// touches neither buffer of reasons.
bool asked_any = false;  // the door asked for a cookie file in this run
bool stale_told = false;  // a cookie file newer than its index was named in this run
bool shown = false;      // and began to show a cookie
size_t reasons_length = 0;  // of `reasons`; `last_reason` is read only while it is not 0
char reasons[kReasonsSize];
char last_reason[kReasonSize];

// True when `name` is a stem of one character at least and the extension `extension`.
bool has_extension(const char* name, const char* extension) {
  const size_t length = strlen(name);
  return length > kExtensionLength &&
         dos_names_equal(name + length - kExtensionLength, extension);
}

// True when the index `index` (NAME.IDX) has the stem of the cookie file `cookie`.
bool same_stem(const char* index, const char* cookie) {
  const size_t length = strlen(index);
  if (strlen(cookie) != length) return false;
  // The cookie file's stem with the index's extension.
  char wanted[kHostPathSize];
  memcpy(wanted, cookie, length - kExtensionLength);
  memcpy(wanted + length - kExtensionLength, index + length - kExtensionLength,
         kExtensionLength + 1);
  return dos_names_equal(index, wanted);
}

// Copies the file `path` resolved to, or, when it could not be, the name the door asked
// for, as the sysop would type it: without the "./" of a base directory given as ".".
void copy_shown(char* dst, const char* path, const char* asked) {
  const char* name = path != nullptr ? path : asked;
  if (name[0] == '.' && name[1] == '/' && name[2] != '\0') name += 2;
  snprintf(dst, kHostPathSize, "%s", name);
}

// What kept the pair from opening: its file `name`, unresolved or with the open's `error`.
void why_not_open(char* out, const char* name, bool unresolved, int error) {
  if (unresolved) {
    snprintf(out, kReasonSize, "the path of %s is too long", name);
  } else if (error == ENOENT) {
    snprintf(out, kReasonSize, "%s is missing", name);
  } else {
    snprintf(out, kReasonSize, "cannot open %s: %s", name, path_error_text(error));
  }
}

// Ends the attempt under way: unless its cookie was shown, what kept it from being shown
// joins the run's reasons, once however many times the door tried it.
void end_attempt() {
  char reason[kReasonSize];
  switch (attempt.state) {
    case PairState::kNone:
      return;
    case PairState::kCookieFailed:
      if (attempt.refused) {
        snprintf(reason, sizeof reason, "%s", attempt.why_refused);
      } else {
        why_not_open(reason, cookie_of(attempt), attempt.unresolved, attempt.error);
      }
      break;
    case PairState::kIndexFailed:
      why_not_open(reason, index_of(attempt), attempt.unresolved, attempt.error);
      break;
    case PairState::kOpen:
      snprintf(reason, sizeof reason, "%s is empty or does not fit %s (run vridx over it)",
               index_of(attempt), cookie_of(attempt));
      break;
  }
  attempt.state = PairState::kNone;
  if (shown || (reasons_length > 0 && strcmp(reason, last_reason) == 0)) return;
  memcpy(last_reason, reason, strlen(reason) + 1);
  // Joined by "; ", as much as fits.
  size_t used = reasons_length;
  for (const char* part : {used > 0 ? "; " : "", static_cast<const char*>(reason)}) {
    const size_t length = strnlen(part, sizeof reasons - 1 - used);
    memcpy(reasons + used, part, length);
    used += length;
  }
  reasons[used] = '\0';
  reasons_length = used;
}

// Names, once a run, a cookie file modified after its index was written: the index may not
// fit it, and nothing but vridx makes it fit again. The door still shows what the index
// allows. The times are those of the files opened, told by their descriptors.
void tell_if_changed_after_index(const char* cookie, const timespec& changed,
                                 const timespec& indexed) {
  if (stale_told) return;
  if (changed.tv_sec < indexed.tv_sec ||
      (changed.tv_sec == indexed.tv_sec && changed.tv_nsec <= indexed.tv_nsec)) {
    return;
  }
  stale_told = true;
  host_message("%s changed after its index: run vridx", cookie);
}

}  // namespace

void note_door_open(const char* asked, const char* path, bool opened, int error,
                    const timespec* modified) {
  char name[kHostPathSize];
  copy_shown(name, path, asked);
  if (has_extension(asked, ".APH")) {
    if (attempt.state == PairState::kOpen && !shown) {
      host_note("the door went on to %s after it opened %s and its index: the index is empty "
                "or no longer fits its cookie file (run vridx over it)",
                name, cookie_of(attempt));
    }
    end_attempt();
    asked_any = true;
    attempt.state = opened ? PairState::kIndexFailed : PairState::kCookieFailed;
    attempt.error = error;
    attempt.unresolved = path == nullptr;
    attempt.refused = false;
    snprintf(attempt.names, kHostPathSize, "%s", asked);
    const size_t name_size = strlen(name) + 1;
    attempt.cookie_at = strlen(attempt.names) + 1;
    memcpy(attempt.names + attempt.cookie_at, name, name_size);
    attempt.index_at = attempt.cookie_at + name_size;
    attempt.names[attempt.index_at] = '\0';
    attempt.cookie_dated = opened && modified != nullptr;
    if (attempt.cookie_dated) attempt.cookie_changed = *modified;
  } else if (has_extension(asked, ".IDX") && attempt.state == PairState::kIndexFailed &&
             same_stem(asked, asked_of(attempt))) {
    attempt.error = error;
    attempt.unresolved = path == nullptr;
    memcpy(attempt.names + attempt.index_at, name, strlen(name) + 1);
    if (opened) {
      attempt.state = PairState::kOpen;
      if (attempt.cookie_dated && modified != nullptr) {
        tell_if_changed_after_index(cookie_of(attempt), attempt.cookie_changed, *modified);
      }
    }
  }
  if (opened) return;
  if (path == nullptr) {
    host_note("the door asked for %s: the path is too long", asked);
  } else {
    host_note("cannot open %s: %s", name, path_error_text(error));
  }
}

void note_door_refused(const char* asked, const char* why) {
  note_door_open(asked, asked, true, 0);
  attempt.state = PairState::kCookieFailed;
  attempt.refused = true;
  snprintf(attempt.why_refused, sizeof attempt.why_refused, "%s", why);
}

void note_door_display() { shown = true; }

void note_door_end() {
  end_attempt();
  if (asked_any && !shown) host_message("the door could show no cookie: %s", reasons);
  asked_any = false;
  shown = false;
  stale_told = false;
  if (reasons_length > 0) {
    reasons[0] = '\0';
    reasons_length = 0;
  }
}
