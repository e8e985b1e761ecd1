#include "host/board/option_docs.h"

#include <cctype>
#include <cstring>

namespace {

// The widest source line of an entry of the manual page, and of a comment of the settings
// file.
constexpr int kPageWidth = 78;
constexpr int kSettingsWidth = 90;

// Room for one text of an option, its manual text included, once expanded.
constexpr size_t kTextSize = 16384;

bool failed(char* message, size_t message_size, const HostOption& option, const char* what) {
  snprintf(message, message_size, "--%s: %s", option.name, what);
  return false;
}

bool has_mark(const char* text, const char* mark) {
  return text != nullptr && strstr(text, mark) != nullptr;
}

bool has_range_mark(const char* text) { return has_mark(text, "{range}"); }

// A text being written into a buffer of `size`; `full` once something did not fit.
struct Text {
  char* data;
  size_t size;
  size_t used = 0;
  bool full = false;
};

void add(Text* text, const char* more) {
  const int n = snprintf(text->data + text->used, text->size - text->used, "%s", more);
  if (n < 0 || static_cast<size_t>(n) >= text->size - text->used) {
    text->full = true;
    return;
  }
  text->used += static_cast<size_t>(n);
}

void add_char(Text* text, char c) {
  const char more[2] = {c, '\0'};
  add(text, more);
}

// The option's choices ("cp437|utf8|ascii"), or null when its value is a placeholder or it
// takes none.
const char* choices_of(const HostOption& option) {
  return option.value != nullptr && strchr(option.value, '|') != nullptr ? option.value
                                                                          : nullptr;
}

bool is_choice(const HostOption& option, const char* word, size_t length) {
  const char* choices = choices_of(option);
  if (choices == nullptr) return false;
  for (const char* at = choices; *at != '\0';) {
    const size_t choice = strcspn(at, "|");
    if (choice == length && strncmp(at, word, length) == 0) return true;
    at += choice;
    if (*at == '|') ++at;
  }
  return false;
}

// Adds an option's name as the page writes it, each '-' as \-.
void add_roff_option(Text* text, const char* name, size_t length) {
  add(text, "\\-\\-");
  for (size_t i = 0; i < length; ++i) {
    if (name[i] == '-') {
      add(text, "\\-");
    } else {
      add_char(text, name[i]);
    }
  }
}

// Writes one word of plain text in the page's markup into out: --NAME of an option in bold,
// the option's placeholder in italics and lower case, one of its choices in bold. Returns
// false with `message` filled for --NAME of no option or a word too long.
bool roff_word(const HostOption& option, const char* word, size_t length, char* out,
               size_t out_size, char* message, size_t message_size) {
  Text text = {.data = out, .size = out_size};
  out[0] = '\0';
  size_t lead = 0;
  while (lead < length && (word[lead] == '(' || word[lead] == '"')) ++lead;
  size_t end = length;
  while (end > lead && strchr(",;:.)\"", word[end - 1]) != nullptr) --end;
  const char* core = word + lead;
  const size_t core_length = end - lead;
  for (size_t i = 0; i < lead; ++i) add_char(&text, word[i]);
  if (core_length > 2 && core[0] == '-' && core[1] == '-') {
    char name[64];
    snprintf(name, sizeof name, "%.*s", static_cast<int>(core_length - 2), core + 2);
    if (find_host_option(name) == nullptr) {
      char what[96];
      snprintf(what, sizeof what, "--%s names no option", name);
      return failed(message, message_size, option, what);
    }
    add(&text, "\\fB");
    add_roff_option(&text, core + 2, core_length - 2);
    add(&text, "\\fP");
  } else if (option.value != nullptr && choices_of(option) == nullptr &&
             strlen(option.value) == core_length &&
             strncmp(core, option.value, core_length) == 0) {
    add(&text, "\\fI");
    for (size_t i = 0; i < core_length; ++i) {
      add_char(&text, static_cast<char>(tolower(static_cast<unsigned char>(core[i]))));
    }
    add(&text, "\\fP");
  } else {
    const bool bold = is_choice(option, core, core_length);
    if (bold) add(&text, "\\fB");
    // A control character at a line's start would make the line a request.
    if (core_length > 0 && (core[0] == '.' || core[0] == '\'')) add(&text, "\\&");
    for (size_t i = 0; i < core_length; ++i) {
      if (core[i] == '\\') {
        add(&text, "\\e");
      } else {
        add_char(&text, core[i]);
      }
    }
    if (bold) add(&text, "\\fP");
  }
  for (size_t i = end; i < length; ++i) add_char(&text, word[i]);
  if (text.full) return failed(message, message_size, option, "a word is too long");
  return true;
}

// Writes plain text in the page's markup, in source lines of at most kPageWidth, each
// sentence on a line of its own.
bool write_roff_text(const HostOption& option, const char* text, FILE* out, char* message,
                     size_t message_size) {
  int column = 0;
  for (const char* word = text; *word != '\0';) {
    if (*word == ' ') {
      ++word;
      continue;
    }
    const size_t length = strcspn(word, " ");
    char shown[256];
    if (!roff_word(option, word, length, shown, sizeof shown, message, message_size)) {
      return false;
    }
    const int width = static_cast<int>(strlen(shown));
    if (column > 0 && column + 1 + width > kPageWidth) {
      fputc('\n', out);
      column = 0;
    }
    column += fprintf(out, "%s%s", column > 0 ? " " : "", shown);
    // A sentence ends in a full stop, maybe within closing marks, as roff sees it.
    size_t end = length;
    while (end > 1 && strchr(")\"'", word[end - 1]) != nullptr) --end;
    const bool sentence_ends = word[end - 1] == '.';
    word += length;
    if (sentence_ends && *word != '\0') {
      fputc('\n', out);
      column = 0;
    }
  }
  if (column > 0) fputc('\n', out);
  return true;
}

// Writes the manual text as it stands, less the indentation of its first line.
void write_manual(const char* text, FILE* out) {
  if (*text == '\n') ++text;
  const size_t indent = strspn(text, " ");
  while (*text != '\0') {
    const size_t length = strcspn(text, "\n");
    const size_t blanks = strspn(text, " ");
    const bool last = text[length] == '\0';
    if (!(last && blanks >= length)) {
      const size_t cut = blanks < indent ? blanks : indent;
      fprintf(out, "%.*s\n", static_cast<int>(length - cut), text + cut);
    }
    text += length;
    if (*text == '\n') ++text;
  }
}

// Writes `text` and `tail` of the option into out as a sentence: {range} and {choices}
// expanded, its first letter in upper case and a full stop after it.
bool sentence(const HostOption& option, const char* text, const char* tail, char* out,
              size_t out_size, char* message, size_t message_size) {
  char joined[kTextSize];
  const int n = snprintf(joined, sizeof joined, "%s%s.", text, tail);
  if (n < 0 || static_cast<size_t>(n) >= sizeof joined ||
      !option_text(option, joined, out, out_size)) {
    return failed(message, message_size, option, "a text is too long");
  }
  out[0] = static_cast<char>(toupper(static_cast<unsigned char>(out[0])));
  return true;
}

}  // namespace

bool write_page_entry(const HostOption& option, FILE* out, char* message, size_t message_size) {
  const OptionDoc& doc = option.doc;
  const bool told = has_range_mark(doc.help) || has_range_mark(doc.manual);
  if (option_has_range(option) && !told) {
    return failed(message, message_size, option,
                  "its range is told neither by its help nor by its manual text ({range})");
  }
  if (!option_has_range(option) && (told || has_range_mark(option.what))) {
    return failed(message, message_size, option, "{range} in an option without a range");
  }
  if (choices_of(option) == nullptr &&
      (has_mark(doc.help, "{choices}") || has_mark(doc.defaults_to, "{choices}") ||
       has_mark(doc.manual, "{choices}") || has_mark(option.what, "{choices}"))) {
    return failed(message, message_size, option, "{choices} in an option without choices");
  }

  fputs(".TP\n", out);
  char tag[256];
  Text tag_text = {.data = tag, .size = sizeof tag};
  add_roff_option(&tag_text, option.name, strlen(option.name));
  if (tag_text.full) return failed(message, message_size, option, "its name is too long");
  if (option.value == nullptr) {
    fprintf(out, ".B %s\n", tag);
  } else if (const char* choices = choices_of(option)) {
    // .BR joins its arguments, bold and roman in turn: the choices bold, the bars roman.
    const size_t first = strcspn(choices, "|");
    fprintf(out, ".BR \"%s %.*s\"", tag, static_cast<int>(first), choices);
    for (const char* at = choices + first; *at == '|';) {
      const size_t length = strcspn(at + 1, "|");
      fprintf(out, " | %.*s", static_cast<int>(length), at + 1);
      at += 1 + length;
    }
    fputc('\n', out);
  } else {
    fprintf(out, ".BI %s \" ", tag);
    for (const char* c = option.value; *c != '\0'; ++c) {
      fputc(tolower(static_cast<unsigned char>(*c)), out);
    }
    fputs("\"\n", out);
  }

  char text[kTextSize];
  if (!sentence(option, doc.help, "", text, sizeof text, message, message_size) ||
      !write_roff_text(option, text, out, message, message_size)) {
    return false;
  }
  if (doc.defaults_to != nullptr) {
    char said[kTextSize];
    snprintf(said, sizeof said, "default: %s", doc.defaults_to);
    if (!sentence(option, said, "", text, sizeof text, message, message_size) ||
        !write_roff_text(option, text, out, message, message_size)) {
      return false;
    }
  }
  if (doc.manual != nullptr) {
    if (!option_text(option, doc.manual, text, sizeof text)) {
      return failed(message, message_size, option, "its manual text is too long");
    }
    write_manual(text, out);
  }
  if (option.command_line_only) fputs("The settings file does not take it.\n", out);
  return true;
}

bool write_settings_entry(const HostOption& option, const char* value, FILE* out,
                          char* message, size_t message_size) {
  const OptionDoc& doc = option.doc;
  const char* sample = option.value == nullptr ? "no" : doc.sample;
  if (sample == nullptr) return failed(message, message_size, option, "it has no sample");

  // Its choices after the help; a flag's yes or no the file's opening tells.
  char text[kTextSize];
  if (!sentence(option, doc.help, choices_of(option) != nullptr ? ": {choices}" : "", text,
                sizeof text, message, message_size)) {
    return false;
  }
  if (doc.defaults_to != nullptr) {
    char said[kTextSize];
    char more[kTextSize];
    snprintf(said, sizeof said, "default: %s", doc.defaults_to);
    if (!sentence(option, said, "", more, sizeof more, message, message_size)) return false;
    Text all = {.data = text, .size = sizeof text, .used = strlen(text)};
    add(&all, " ");
    add(&all, more);
    if (all.full) return failed(message, message_size, option, "a text is too long");
  }
  fputs("# ", out);
  write_wrapped(out, text, 2, "# ", kSettingsWidth);
  if (value != nullptr) {
    fprintf(out, "%s = %s\n", option.name, value);
  } else {
    fprintf(out, "#%s = %s\n", option.name, sample);
  }
  return true;
}
