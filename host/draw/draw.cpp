#include "host/draw/draw.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dos/name_case.h"
#include "host/draw/cookie_place.h"
#include "host/draw/dir_snapshot.h"
#include "paths/follow.h"
#include "host/services/random.h"

namespace {

// A cookie file's or index's name: 8 characters, the extension and the zero.
constexpr size_t kFileNameSize = kLongestName + sizeof kCookieExtension;

// What the run found of one member's files: their names in the cookie directory.
struct SourceFiles {
  char cookie[kFileNameSize];  // empty when the directory holds none
  char index[kFileNameSize];
  bool named;     // cookie and index are written; else they are to be written from the cases
  uint16_t cookie_case;  // a snapshot's letter cases of the two (name_case), or kNoFile
  uint16_t index_case;
  int index_fd;   // open once a record of it is read, else -1
  bool missing;   // no cookie file or no index of the name
  MemberFiles state;
  bool checked;   // its index, opened, is the one the snapshot told of
};

// The members of the draw under way.
struct Sources {
  uint16_t count;
  DrawSource source[kMostMembers];
  SourceFiles files[kMostMembers];
  const CookieGroup* group;  // null for a cookie file alone
  int dir_fd;                // the cookie directory, once open; -1 before
  bool remembered;           // the files are as a snapshot gave them (dir_snapshot.h)
  bool stale;                // a member's index is not as the snapshot gave it
};

// Filled as far as a draw uses it: a cleared record would cost every run its stores.
Sources sources = {0, {}, {}, nullptr, -1, false, false};
// No note is written while a run is quiet (DrawPlan's quiet).
bool notes_quiet = false;
DeckState deck;
const char* cookie_dir_of_draw = "";
// The cookie file measured or checked last, and its source.
TextStream cookie_stream;
int stream_source = -1;
// The source of the cookie chosen, and its cookie file kept open (draw_take_cookie_fd).
int chosen_source = -1;
int kept_cookie_fd = -1;

// Adds a line to the `*length` bytes of lines in `text`, as much of it as fits.
void add_line(char* text, uint16_t* length, size_t size, const char* format, va_list args) {
  const size_t used = *length;
  if (used + 2 >= size) return;
  vsnprintf(text + used, size - used - 1, format, args);
  const size_t now = used + strlen(text + used);
  text[now] = '\n';
  text[now + 1] = '\0';
  *length = static_cast<uint16_t>(now + 1);
}

void note(DrawChoice* choice, const char* format, ...) __attribute__((format(printf, 2, 3)));
void note(DrawChoice* choice, const char* format, ...) {
  if (notes_quiet) return;
  va_list args;
  va_start(args, format);
  add_line(choice->notes, &choice->notes_length, sizeof choice->notes, format, args);
  va_end(args);
}

void fault(DrawChoice* choice, const char* format, ...) __attribute__((format(printf, 2, 3)));
void fault(DrawChoice* choice, const char* format, ...) {
  va_list args;
  va_start(args, format);
  add_line(choice->faults, &choice->faults_length, sizeof choice->faults, format, args);
  va_end(args);
}

void add_text_line(char* text, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void add_text_line(char* text, size_t size, const char* format, ...) {
  uint16_t length = static_cast<uint16_t>(strnlen(text, size - 1));
  va_list args;
  va_start(args, format);
  add_line(text, &length, size, format, args);
  va_end(args);
}

// A name of up to 8 bytes in lower case, packed into one number: two names of one length
// are one name in some case of their ASCII letters exactly when their packed forms are equal.
uint64_t packed_name(const char* name, size_t length) {
  uint64_t packed = 0;
  for (size_t i = 0; i < length; ++i) {
    packed |= static_cast<uint64_t>(static_cast<unsigned char>(dos_fold(name[i]))) << (8 * i);
  }
  return packed;
}

// Writes `name` and `extension` into out (kFileNameSize bytes).
void name_with(const char* name, const char* extension, char* out) {
  const size_t length = strlen(name);
  memcpy(out, name, length);
  memcpy(out + length, extension, strlen(extension) + 1);
}

// Finds each source's cookie file and index in one reading of the cookie directory, by the
// DOS rules the door's own opens follow (name_choice_wins in name_case.h), and the cookie file
// `shadow` (a group's name, or null) when there is one: its name goes to `shadowed`, else it is
// left empty. Each entry is offered to the one source of its stem alone.
void find_files(const char* shadow, char* shadowed) {
  static char wanted[2][kMostMembers][kFileNameSize];
  static char shadow_wanted[kFileNameSize];
  size_t stem_length[kMostMembers];
  uint64_t stem[kMostMembers];
  for (uint16_t s = 0; s < sources.count; ++s) {
    name_with(sources.source[s].name, kCookieExtension, wanted[0][s]);
    name_with(sources.source[s].name, kIndexExtension, wanted[1][s]);
    sources.files[s].cookie[0] = '\0';
    sources.files[s].index[0] = '\0';
    stem_length[s] = strlen(sources.source[s].name);
    stem[s] = packed_name(sources.source[s].name, stem_length[s]);
  }
  if (shadow != nullptr) name_with(shadow, kCookieExtension, shadow_wanted);
  constexpr size_t kExtension = sizeof kCookieExtension - 1;
  const uint64_t cookie_extension = packed_name(kCookieExtension, kExtension);
  const uint64_t index_extension = packed_name(kIndexExtension, kExtension);
  const size_t shadow_length = shadow != nullptr ? strlen(shadow) : 0;
  const uint64_t shadow_stem = shadow != nullptr ? packed_name(shadow, shadow_length) : 0;
  // Offers `name` for `wanted`, `chosen` holding the entry chosen so far.
  const auto offer = [](const char* want, bool index, char* chosen, const char* name) {
    if (name_choice_wins(want, index, chosen[0] != '\0' ? chosen : nullptr, name)) {
      memcpy(chosen, name, strlen(name) + 1);
    }
  };
  shadowed[0] = '\0';
  if (sources.dir_fd >= 0) lseek(sources.dir_fd, 0, SEEK_SET);
  // The entries read straight into a buffer of the run's own: a directory stream would
  // cost a descriptor of its own, its buffer and three calls more.
  alignas(dirent64) static char entries[32768];
  for (ssize_t got = sources.dir_fd >= 0 ? getdents64(sources.dir_fd, entries, sizeof entries)
                                         : 0;
       got > 0; got = getdents64(sources.dir_fd, entries, sizeof entries)) {
    for (ssize_t at = 0; at < got;) {
      const dirent64* entry = reinterpret_cast<const dirent64*>(entries + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      const size_t length = strnlen(name, kFileNameSize);
      if (length <= kExtension || length >= kFileNameSize) continue;
      const size_t stem_end = length - kExtension;
      const uint64_t extension = packed_name(name + stem_end, kExtension);
      const bool cookie = extension == cookie_extension;
      if (!cookie && extension != index_extension) continue;
      const uint64_t entry_stem = packed_name(name, stem_end);
      if (cookie && shadow != nullptr && entry_stem == shadow_stem && stem_end == shadow_length) {
        offer(shadow_wanted, false, shadowed, name);
      }
      for (uint16_t s = 0; s < sources.count; ++s) {
        if (stem[s] != entry_stem || stem_length[s] != stem_end) continue;
        SourceFiles* files = &sources.files[s];
        offer(wanted[cookie ? 0 : 1][s], !cookie, cookie ? files->cookie : files->index, name);
        break;
      }
    }
  }
  for (uint16_t s = 0; s < sources.count; ++s) {
    SourceFiles* files = &sources.files[s];
    files->named = true;
    files->index_fd = -1;
    files->checked = false;
    files->missing = files->cookie[0] == '\0' || files->index[0] == '\0';
  }
}

// The files of source `s` with their names written: a snapshot gave only their cases, and a
// run writes the names of the members it opens alone.
SourceFiles* named_files(uint16_t s) {
  SourceFiles* files = &sources.files[s];
  if (files->named) return files;
  char wanted[kFileNameSize];
  files->cookie[0] = '\0';
  files->index[0] = '\0';
  if (files->cookie_case != kNoFile) {
    name_with(sources.source[s].name, kCookieExtension, wanted);
    name_in_case(wanted, files->cookie_case, files->cookie);
  }
  if (files->index_case != kNoFile) {
    name_with(sources.source[s].name, kIndexExtension, wanted);
    name_in_case(wanted, files->index_case, files->index);
  }
  files->named = true;
  return files;
}

// Makes the record at `offset` of source `s` the choice: its files' paths in the cookie
// directory, and the source whose cookie file the door is to read.
void choose(DrawChoice* choice, uint16_t s, CookieOffset offset) {
  const SourceFiles* files = named_files(s);
  choice->outcome = DrawOutcome::kChosen;
  const int cookie = snprintf(choice->paths, kDrawPathSize, "%s%s", cookie_dir_of_draw,
                              files->cookie);
  choice->index_path_at = static_cast<uint16_t>(cookie >= 0 && cookie < int{kDrawPathSize}
                                                    ? cookie + 1
                                                    : kDrawPathSize);
  snprintf(choice->paths + choice->index_path_at, kDrawPathSize, "%s%s", cookie_dir_of_draw,
           files->index);
  choice->offset = offset;
  chosen_source = s;
}

// Closes the cookie file a draw kept for the door, when the door did not take it. Nothing
// is stored when there is none: a run without a draw writes no page of these variables.
void drop_kept_cookie() {
  if (kept_cookie_fd < 0) return;
  close(kept_cookie_fd);
  kept_cookie_fd = -1;
}

// The status of the index `name` of the cookie directory, a link there followed by the rule
// of paths/follow.h. False when it is no regular file or cannot be reached.
bool index_status(const char* name, struct stat* info) {
  if (fstatat(sources.dir_fd, name, info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (S_ISLNK(info->st_mode)) {
    PathPlace place;
    if (path_locate(sources.dir_fd, name, &place) != 0) return false;
    const bool exists = place.exists;
    *info = place.st;
    path_place_close(&place);
    if (!exists) return false;
  }
  return S_ISREG(info->st_mode);
}

// Learns what each source's files are: found, and what its index holds.
void look_at_files() {
  for (uint16_t s = 0; s < sources.count; ++s) {
    DrawSource* source = &sources.source[s];
    SourceFiles* files = &sources.files[s];
    source->records = 0;
    source->identity = 0;
    struct stat info = {};
    if (files->missing) {
      files->state = MemberFiles::kMissing;
    } else if (!index_status(files->index, &info)) {
      files->state = MemberFiles::kNoIndex;
    } else if (static_cast<uint64_t>(info.st_size) / kRecordSize == 0) {
      files->state = MemberFiles::kEmpty;
    } else {
      files->state = MemberFiles::kUsable;
      source->records = static_cast<uint64_t>(info.st_size) / kRecordSize;
      source->identity = index_identity(info.st_dev, info.st_ino, info.st_size,
                                        info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    }
  }
}

// The sources' files as the snapshot `file_name` of the state directory gives them, when it
// is one of the directory `directory` (dir_identity) as it stands and of these members.
bool recall_files(const DrawRun* run, const char* file_name, uint64_t directory,
                  const char* upper, char* shadowed) {
  static DirSnapshot snapshot;
  if (!snapshot_read(run->state, file_name, &snapshot) || snapshot.directory != directory ||
      strcmp(snapshot.name, upper) != 0 || snapshot.count != sources.count) {
    return false;
  }
  for (uint16_t s = 0; s < sources.count; ++s) {
    if (strcmp(snapshot.member[s].name, sources.source[s].name) != 0) return false;
  }
  for (uint16_t s = 0; s < sources.count; ++s) {
    const SnapshotMember& m = snapshot.member[s];
    DrawSource* source = &sources.source[s];
    SourceFiles* files = &sources.files[s];
    files->named = false;
    files->cookie_case = m.cookie_case;
    files->index_case = m.index_case;
    files->index_fd = -1;
    files->checked = false;
    files->missing = m.cookie_case == kNoFile || m.index_case == kNoFile;
    files->state = m.files;
    source->records = m.records;
    source->identity = m.identity;
  }
  shadowed[0] = '\0';
  if (snapshot.shadow_case != kNoFile) {
    char wanted[kFileNameSize];
    name_with(upper, kCookieExtension, wanted);
    name_in_case(wanted, snapshot.shadow_case, shadowed);
  }
  return true;
}

// Keeps what the run found of the sources' files as the snapshot `file_name`.
void remember_files(const DrawRun* run, const char* file_name, uint64_t directory,
                    const char* upper, const char* shadowed) {
  static DirSnapshot snapshot;
  snapshot.directory = directory;
  memcpy(snapshot.name, upper, sizeof snapshot.name);
  snapshot.shadow_case = shadowed[0] != '\0' ? name_case(shadowed) : kNoFile;
  snapshot.count = sources.count;
  for (uint16_t s = 0; s < sources.count; ++s) {
    SnapshotMember* m = &snapshot.member[s];
    const DrawSource& source = sources.source[s];
    const SourceFiles& files = sources.files[s];
    memcpy(m->name, source.name, sizeof m->name);
    m->files = files.state;
    m->cookie_case = files.cookie[0] != '\0' ? name_case(files.cookie) : kNoFile;
    m->index_case = files.index[0] != '\0' ? name_case(files.index) : kNoFile;
    const bool usable = files.state == MemberFiles::kUsable;
    m->records = usable ? source.records : 0;
    m->identity = usable ? source.identity : 0;
  }
  snapshot_write(run->state, file_name, snapshot);
}

// Leaves out the sources that cannot be shown to the caller, by their files and ratings.
void take_sources(const DrawRun* run, DrawChoice* choice) {
  for (uint16_t s = 0; s < sources.count; ++s) {
    DrawSource* source = &sources.source[s];
    source->usable = false;
    if (run->settings.rated != nullptr &&
        !rated_shown(run->settings.rated, source->name, run->level)) {
      note(choice, "%s: a rated file, left out: %s", source->name,
           run->level.known ? "the caller's level is below rated-level"
                            : "the caller's level is not known");
      continue;
    }
    // The cookie file is opened, and its kind known, when its cookie is drawn.
    switch (sources.files[s].state) {
      case MemberFiles::kUsable:
        source->usable = true;
        break;
      case MemberFiles::kMissing:
        note(choice, "%s: passed over: no cookie file or no index", source->name);
        break;
      case MemberFiles::kNoIndex:
        note(choice, "%s: passed over: no index", source->name);
        break;
      case MemberFiles::kEmpty:
        note(choice, "%s: passed over: its index holds no record", source->name);
        break;
    }
  }
}

// What the run knows of the directory: the name of its snapshot file, and the directory's
// identity when it was opened.
struct DirLook {
  char snapshot_name[128];
  uint64_t directory;
  bool known;    // the directory's status was read
  bool settled;  // a snapshot of it may be taken
};
DirLook dir_look;

// Reads the directory and every member's index, and keeps what they are as a snapshot when
// the directory has settled.
void look_at_directory(const DrawRun* run, const char* upper, char* shadowed) {
  find_files(sources.group != nullptr ? upper : nullptr, shadowed);
  look_at_files();
  sources.remembered = false;
  sources.stale = false;
  if (run->deck_open && dir_look.known && dir_look.settled) {
    remember_files(run, dir_look.snapshot_name, dir_look.directory, upper, shadowed);
  }
}

// Closes the members' files the run opened.
void close_files() {
  for (uint16_t s = 0; s < sources.count; ++s) {
    if (sources.files[s].index_fd >= 0) close(sources.files[s].index_fd);
    sources.files[s].index_fd = -1;
  }
  if (stream_source >= 0) stream_close(&cookie_stream);
  stream_source = -1;
}

void close_sources() {
  close_files();
  if (sources.dir_fd >= 0) close(sources.dir_fd);
  sources.dir_fd = -1;
}

bool read_offset(uint16_t s, uint64_t record, CookieOffset* offset) {
  SourceFiles* files = named_files(s);
  if (files->index_fd < 0 &&
      path_open(sources.dir_fd, files->index, O_RDONLY | O_NONBLOCK, 0, &files->index_fd) != 0) {
    files->index_fd = -1;
  }
  if (files->index_fd < 0) return false;
  if (sources.remembered && !files->checked) {
    // The snapshot told what this index held: an index changed where it stands (written
    // over in place, or through a link) has not changed the directory.
    struct stat info = {};
    const DrawSource& source = sources.source[s];
    if (fstat(files->index_fd, &info) != 0 ||
        index_identity(info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec,
                       info.st_mtim.tv_nsec) != source.identity ||
        static_cast<uint64_t>(info.st_size) / kRecordSize != source.records) {
      sources.stale = true;
      return false;
    }
    files->checked = true;
  }
  unsigned char bytes[kRecordSize];
  const ssize_t got = pread(files->index_fd, bytes, sizeof bytes,
                            static_cast<off_t>(record * kRecordSize));
  if (got != static_cast<ssize_t>(sizeof bytes)) return false;
  *offset = decode_cookie_offset(bytes);
  return true;
}

TextStream* cookie_of(uint16_t s) {
  if (stream_source == s) return &cookie_stream;
  if (stream_source >= 0) stream_close(&cookie_stream);
  stream_source = -1;
  if (!stream_open_at(&cookie_stream, sources.dir_fd, named_files(s)->cookie,
                      StreamMode::kText)) {
    return nullptr;
  }
  stream_source = s;
  return &cookie_stream;
}

const char* rule_of(uint16_t s) {
  static char text[64];
  const CookieGroup* group = sources.group;
  if (group == nullptr) return "";
  switch (group->rule) {
    case GroupRule::kByCount:
      snprintf(text, sizeof text, " (by count)");
      break;
    case GroupRule::kEqual:
      snprintf(text, sizeof text, " (equal)");
      break;
    case GroupRule::kByShare:
      if (group->member[s].share != 0) {
        snprintf(text, sizeof text, " (share %d%%)", group->member[s].share);
      } else {
        snprintf(text, sizeof text, " (the rest by count)");
      }
      break;
  }
  return text;
}

struct Pick {
  int source;  // -1: none
  uint64_t record;
  CookieOffset offset;
  CookieRows rows;
  uint64_t position;  // in its order, from 1
};

// Draws from `state` (a caller's deck when `keeps_deck`, else one of the run's own) until a
// cookie is chosen: one try, or with --fit up to kFitTries; `keeps_day` keeps it as the
// caller's cookie of the day. Returns false when no member can be shown.
bool draw_from(DrawRun* run, DeckState* state, const FitScreen* screen, const char* what,
               bool keeps_deck, bool keeps_day, DrawChoice* choice) {
  const bool fit = screen != nullptr;
  Pick chosen = {-1, 0, 0, {}, 0};
  Pick shortest = {-1, 0, 0, {}, 0};
  int passed_over = 0;
  // Past as many tries as there are cookies, every one has been met; in a caller's deck,
  // past what is left of the present orders and the whole of the next.
  uint64_t cookies = 0;
  for (uint16_t s = 0; s < sources.count; ++s) {
    const DrawSource& source = sources.source[s];
    if (!source.usable) continue;
    cookies += source.records;
    if (keeps_deck && source.entry != kNoEntry) {
      const DeckMember& member = state->member[source.entry];
      cookies += member.records - member.position;
    }
  }
  const int tries = cookies < static_cast<uint64_t>(kFitTries) ? static_cast<int>(cookies)
                                                                 : kFitTries;
  for (int attempt = 0; attempt < tries && chosen.source < 0; ++attempt) {
    const int s = deck_choose(state, sources.group, sources.source, sources.count,
                              &run->random);
    if (s < 0) break;
    DrawSource* source = &sources.source[s];
    DeckMember* member = &state->member[source->entry];
    const DeckMember before = *member;
    Pick pick = {s, deck_take(state, source->entry), 0, {}, member->position};
    // A member that fails here is passed over for the run, its deck as it was.
    const bool in_group = sources.group != nullptr;
    TextStream* cookie = in_group || fit ? cookie_of(static_cast<uint16_t>(s)) : nullptr;
    const char* fault = nullptr;
    const bool read = read_offset(static_cast<uint16_t>(s), pick.record, &pick.offset);
    if (sources.stale) {
      // The directory is looked at again, and the draw begins anew.
      *member = before;
      return false;
    }
    if (!read) {
      fault = "its index cannot be read";
    } else if ((in_group || fit) && cookie == nullptr) {
      fault = "its cookie file cannot be read";
    } else if (in_group && !record_starts_cookie(cookie, pick.offset)) {
      fault = "its index no longer fits its cookie file (run vridx)";
    }
    if (fault != nullptr) {
      *member = before;
      source->usable = false;
      note(choice, "%s: passed over: %s", source->name, fault);
      if (!in_group) return false;
      continue;
    }
    if (!fit) {
      chosen = pick;
      break;
    }
    pick.rows = measure_cookie(cookie, pick.offset, *screen);
    if (pick.rows.fits) {
      chosen = pick;
      break;
    }
    ++passed_over;
    if (shortest.source < 0 || shorter_than(pick.rows, shortest.rows)) shortest = pick;
  }
  if (fit && passed_over > 0) {
    const uint32_t left = screen->page_rows > screen->start.rows
                              ? screen->page_rows - screen->start.rows
                              : 0;
    note(choice, "fit: passed over %d cookie%s taller than the %u row%s left%s", passed_over,
         passed_over == 1 ? "" : "s", left, left == 1 ? "" : "s",
         chosen.source < 0 && shortest.source >= 0 ? "; none fits: the shortest met is shown"
                                                   : "");
  }
  if (chosen.source < 0) chosen = shortest;
  if (chosen.source < 0) return false;
  const DrawSource& source = sources.source[chosen.source];
  const DeckMember& member = state->member[source.entry];
  if (sources.group != nullptr) {
    note(choice, "group %s: member %s%s", sources.group->name, source.name,
         rule_of(static_cast<uint16_t>(chosen.source)));
  }
  if (keeps_deck) {
    note(choice, "%s: %s, position %llu of %llu: record %llu", source.name, what,
         static_cast<unsigned long long>(chosen.position),
         static_cast<unsigned long long>(member.records),
         static_cast<unsigned long long>(chosen.record + 1));
  } else {
    note(choice, "%s: %s: record %llu of %llu", source.name, what,
         static_cast<unsigned long long>(chosen.record + 1),
         static_cast<unsigned long long>(member.records));
  }
  choose(choice, static_cast<uint16_t>(chosen.source), chosen.offset);
  if (keeps_day) {
    state->day = run->today;
    state->day_member = source.entry;
    state->day_record = chosen.record;
  }
  return true;
}

// The caller's cookie of the day, when today's was drawn before and can still be shown.
bool cookie_of_the_day(const DrawRun* run, DeckState* state, DrawChoice* choice) {
  if (state->day == 0 || state->day != run->today) return false;
  for (uint16_t s = 0; s < sources.count; ++s) {
    const DrawSource& source = sources.source[s];
    if (!source.usable || source.entry != state->day_member) continue;
    CookieOffset offset = 0;
    if (!read_offset(s, state->day_record, &offset)) return false;
    if (sources.group != nullptr) {
      TextStream* cookie = cookie_of(s);
      if (cookie == nullptr || !record_starts_cookie(cookie, offset)) return false;
      note(choice, "group %s: member %s", sources.group->name, source.name);
    }
    note(choice, "%s: the caller's cookie of the day: record %llu", source.name,
         static_cast<unsigned long long>(state->day_record + 1));
    choose(choice, s, offset);
    return true;
  }
  return false;
}

void note_new_orders(DrawChoice* choice, bool new_deck) {
  if (new_deck) {
    note(choice, "a new deck of the caller's: every member in a new order");
    return;
  }
  for (uint16_t s = 0; s < sources.count; ++s) {
    const DrawSource& source = sources.source[s];
    if (source.order_began && source.usable) {
      note(choice, "%s: a new order begins in the caller's deck (new to the deck, or its "
           "index changed)", source.name);
    }
  }
}

// Looks at the directory again when the snapshot turned out stale, every member's index
// afresh.
void look_again(const DrawRun* run, const char* upper, DrawChoice* choice) {
  close_files();
  char shadowed[kFileNameSize];
  look_at_directory(run, upper, shadowed);
  note(choice, "the cookie directory read again: an index changed where it stands");
  take_sources(run, choice);
}

// Draws from `state`, as draw_from does, after the caller's cookie of the day when
// `keeps_day`; when a member's index turns out other than the snapshot told, once more after
// looking at the directory again, `state` aligned to what it holds.
bool draw_anew_when_stale(DrawRun* run, DeckState* state, const FitScreen* screen,
                          const char* what, bool keeps_deck, bool keeps_day, const char* upper,
                          DrawChoice* choice) {
  for (int look = 0; look < 2; ++look) {
    if (look == 1) {
      if (!sources.stale) return false;
      look_again(run, upper, choice);
      deck_align(state, sources.source, sources.count, &run->random);
      if (keeps_deck) note_new_orders(choice, false);
    }
    if (keeps_day && cookie_of_the_day(run, state, choice)) return true;
    if (!sources.stale && draw_from(run, state, screen, what, keeps_deck, keeps_day, choice)) {
      return true;
    }
  }
  return false;
}

// The caller's deck for `name`: read, drawn from and written back. Returns false when it
// gives no cookie: the plain draw follows, and the notes say why.
bool draw_from_deck(DrawRun* run, const char* name, const FitScreen* screen,
                    DrawChoice* choice) {
  char file_name[64];
  deck_file_name(run->caller, name, file_name, sizeof file_name);
  DeckLock lock = {-1, false, 0};
  char message[512];
  const DeckLoad load = deck_lock_and_read(&run->state, file_name, run->caller, name, &lock,
                                           &deck, message, sizeof message);
  switch (load) {
    case DeckLoad::kNew:
      deck_begin(&deck, run->caller, name);
      break;
    case DeckLoad::kLoaded:
      break;
    case DeckLoad::kTorn: {
      // Nothing in it can be trusted: the deck begins anew, and this run draws plainly.
      deck_begin(&deck, run->caller, name);
      deck_align(&deck, sources.source, sources.count, &run->random);
      char written[512];
      const bool replaced =
          deck_write(&run->state, &lock, file_name, deck, written, sizeof written);
      deck_unlock(&lock);
      fault(choice, "deck: %s: %s; the plain draw", message,
            replaced ? "the caller's deck begins anew" : written);
      return false;
    }
    case DeckLoad::kForeign:
      fault(choice, "deck: %s: left as it is; the plain draw", message);
      return false;
    case DeckLoad::kFailed:
      fault(choice, "deck: %s; the plain draw", message);
      return false;
  }
  const uint16_t notes_before = choice->notes_length;
  deck_align(&deck, sources.source, sources.count, &run->random);
  note_new_orders(choice, load == DeckLoad::kNew);
  const bool drawn = draw_anew_when_stale(run, &deck, screen, "the caller's deck", true,
                                          run->settings.daily, name, choice);
  char written[512] = "";
  const bool replaced =
      drawn && deck_write(&run->state, &lock, file_name, deck, written, sizeof written);
  deck_unlock(&lock);
  if (replaced) return true;
  // A step that cannot be kept is not taken: the caller would see it again.
  choice->outcome = DrawOutcome::kPassThrough;
  choice->notes_length = notes_before;
  if (notes_before > 0) choice->notes[notes_before] = '\0';
  if (drawn) fault(choice, "deck: %s; the plain draw", written);
  return false;
}

}  // namespace

uint64_t index_identity(uint64_t device, uint64_t inode, int64_t size, int64_t seconds,
                        int64_t nanoseconds) {
  // Each field mixed into the ones before it: any change of any field changes the whole.
  const uint64_t fields[] = {inode, static_cast<uint64_t>(size), static_cast<uint64_t>(seconds),
                             static_cast<uint64_t>(nanoseconds)};
  uint64_t identity = splitmix64(device);
  for (uint64_t field : fields) identity = splitmix64(identity ^ field);
  return identity;
}

void draw_decide(DrawRun* run, const char* cookie_dir, const char* name,
                 const FitScreen* screen, DrawChoice* choice) {
  choice->outcome = DrawOutcome::kPassThrough;
  choice->index_path_at = 0;
  choice->notes_length = 0;
  choice->faults_length = 0;
  choice->offset = 0;
  choice->paths[0] = '\0';
  notes_quiet = run->quiet;
  drop_kept_cookie();
  chosen_source = -1;
  const DrawSettings& settings = run->settings;
  char upper[kNameBufferSize];
  upper_name(name, upper);

  cookie_dir_of_draw = cookie_dir;
  sources.count = 0;
  sources.group = settings.groups != nullptr ? find_group(settings.groups, name) : nullptr;
  if (sources.group != nullptr) {
    sources.count = sources.group->count;
    for (uint16_t s = 0; s < sources.count; ++s) {
      upper_name(sources.group->member[s].name, sources.source[s].name);
    }
  } else {
    if (!is_cookie_name(name) || strlen(name) > kLongestName) return;
    if (settings.rated != nullptr && !rated_shown(settings.rated, name, run->level)) {
      choice->outcome = DrawOutcome::kRefused;
      note(choice, "%s: a rated file, not shown: %s", upper,
           run->level.known ? "the caller's level is below rated-level"
                            : "the caller's level is not known");
      return;
    }
    if (!settings.deck && !settings.fit) return;
    sources.count = 1;
    memcpy(sources.source[0].name, upper, sizeof upper);
  }
  // The directory, and every file read through it, found by the rule of paths/follow.h.
  if (sources.dir_fd >= 0) close(sources.dir_fd);
  if (path_open(AT_FDCWD, cookie_dir, O_RDONLY | O_DIRECTORY, 0, &sources.dir_fd) != 0) {
    sources.dir_fd = -1;
  }
  char shadowed[kFileNameSize] = "";
  // With a state directory, a snapshot of what the run finds spares the runs after it
  // reading the directory and every member's index while the directory stays as it is.
  struct stat dir_info = {};
  dir_look.known = run->deck_open && sources.dir_fd >= 0 && fstat(sources.dir_fd, &dir_info) == 0;
  sources.remembered = false;
  sources.stale = false;
  if (dir_look.known) {
    dir_look.directory = dir_identity(dir_info);
    dir_look.settled = dir_settled(dir_info, run->now);
    snapshot_file_name(run->state.key, cookie_dir, upper, dir_look.snapshot_name,
                       sizeof dir_look.snapshot_name);
    sources.remembered =
        recall_files(run, dir_look.snapshot_name, dir_look.directory, upper, shadowed);
  }
  if (sources.remembered) {
    note(choice, "the cookie directory as the state directory last found it");
  } else {
    look_at_directory(run, upper, shadowed);
  }
  if (shadowed[0] != '\0') note(choice, "group %s shadows the cookie file %s", upper, shadowed);
  take_sources(run, choice);
  if (sources.group == nullptr && !sources.source[0].usable) {
    // The door finds the files as they are, and falls back as ever.
    close_sources();
    return;
  }
  const bool deck_drawn = run->deck_open && draw_from_deck(run, upper, screen, choice);
  if (!deck_drawn) {
    deck_begin(&deck, 0, upper);
    deck_align(&deck, sources.source, sources.count, &run->random);
    if (!draw_anew_when_stale(run, &deck, screen, "the plain draw", false, false, upper,
                              choice)) {
      if (sources.group != nullptr) {
        choice->outcome = DrawOutcome::kRefused;
        note(choice, "group %s: no member can be shown: the default cookie", upper);
      } else {
        choice->outcome = DrawOutcome::kPassThrough;
      }
    }
  }
  // The door reads the chosen cookie from the file it was measured and checked in.
  if (choice->outcome == DrawOutcome::kChosen && chosen_source >= 0 &&
      stream_source == chosen_source) {
    kept_cookie_fd = cookie_stream.fd;
    cookie_stream.owns_fd = false;
  }
  close_sources();
}

int draw_take_cookie_fd() {
  const int fd = kept_cookie_fd;
  kept_cookie_fd = -1;
  return fd;
}

uint32_t local_day(time_t now) {
  tm local = {};
  if (localtime_r(&now, &local) == nullptr) gmtime_r(&now, &local);
  return static_cast<uint32_t>((local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 +
                               local.tm_mday);
}

void draw_run_begin(DrawRun* run, const DrawPlan& plan, char* notes, size_t notes_size,
                    char* faults, size_t faults_size) {
  *run = DrawRun{};
  run->settings = plan.settings;
  run->level = plan.level;
  run->quiet = plan.quiet;
  run->now = plan.now;
  // The local time's rules are read only for a cookie of the day.
  run->today = plan.settings.daily ? local_day(plan.now) : 0;
  uint64_t seed = random_entropy();
  if (plan.clock_fixed) {
    seed = static_cast<uint64_t>(static_cast<uint32_t>(plan.clock));
  } else if (plan.settings.daily) {
    seed = run->today;
  }
  draw_random_init(&run->random, seed);
  if (!plan.settings.deck) return;
  if (plan.caller.from == CallerFrom::kNobody) {
    if (!plan.quiet) {
      add_text_line(notes, notes_size, "no deck: %s; the plain draw", plan.caller.why);
    }
    return;
  }
  char message[512];
  if (plan.state_dir == nullptr ||
      !state_dir_open(plan.state_dir, &run->state, message, sizeof message)) {
    add_text_line(faults, faults_size, "no deck: %s; the plain draw",
                  plan.state_dir == nullptr ? "no state directory" : message);
    return;
  }
  run->caller = caller_hash(run->state.key, plan.caller);
  run->deck_open = true;
  if (!plan.quiet) add_text_line(notes, notes_size, "deck: %s", plan.caller.why);
}

void draw_run_end(DrawRun* run) {
  drop_kept_cookie();
  if (run->deck_open) state_dir_close(&run->state);
  run->deck_open = false;
}
