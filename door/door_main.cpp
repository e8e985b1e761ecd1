// The door's run: the command line, the banner, and the cookie with its fallback.
#include "door/door.h"

namespace {

uint8_t option_bit(char letter) {
  switch (letter) {
    case 'Q':
    case 'q':
      return kOptionQuiet;
    case 'P':
    case 'p':
      return kOptionPause;
    case 'F':
    case 'f':
      return kOptionExit;
    default:
      return 0;
  }
}

}  // namespace

void door_main(int16_t argc, char** argv) {
  uint8_t options = 0;
  char dir[kCookieDirSize];
  char name[kNameSize];

  // A host directory too long for the buffer is never copied: the run then shows no cookie.
  const char* base = host_base_dir();
  const bool dir_fits = base != nullptr && host_text_length(base) <= kLongestBaseDir;
  if (dir_fits) {
    host_copy_text(dir, base);
    host_append_text(dir, kCookieDirectory);
  }
  host_copy_text(name, kDefaultCookieName);

  for (int16_t i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg == nullptr) continue;
    if (arg[0] == '-') {
      for (uint16_t k = 1; k < host_text_length(arg); ++k) {
        options = static_cast<uint8_t>(options | option_bit(arg[k]));
      }
    } else {
      // The copy stops after kLongestName characters without a zero when the entry is longer.
      host_copy_text_max(name, arg, kLongestName);
      name[kLongestName] = '\0';
    }
  }

  if (options & kOptionQuiet) {
    host_print("\n");
  } else {
    host_print(kBanner);
  }

  if (dir_fits && show_cookie(dir, name) != 0) {
    host_copy_text(name, kDefaultCookieName);
    show_cookie(dir, name);
  }

  if (options & kOptionPause) host_service_p();
  if (options & kOptionExit) door_exit();
}
