// What the manual page and the settings file tell of the host's options, made by the build
// from the table of options.cpp (its OptionDoc texts) so that no option is described by hand
// a second time. The program option_docs (option_docs_main.cpp) writes these entries into the
// hand-written rest of each file, at its marker line.
//
// An option's entry in the manual page, under OPTIONS (man(7)):
//   .TP
//   .BI \-\-lines " n"                  the option and its value (.B for a flag, .BR for
//                                        choices: --charset cp437|utf8|ascii)
//   Rows of a page; 0 for no paging.     its help, a sentence
//   Default: ...                         its default, when it has one
//   ...                                  its manual text
//   The settings file does not take it.  for an option of the command line alone
// Its entry in the settings file:
//   # Rows of a page; 0 for no paging. Default: ...        its help, choices and default
//   #lines = 24                                            its line, with its sample
#pragma once

#include <cstddef>
#include <cstdio>

#include "host/board/options.h"

// Writes the manual page's entry of `option` to `out`. Returns false with `message` filled
// when a text of the option breaks a rule of OptionDoc: a range told nowhere, or {range} in
// an option that has none; --NAME for no option; a text too long.
bool write_page_entry(const HostOption& option, FILE* out, char* message, size_t message_size);

// Writes the settings file's entry of `option` to `out`: the comment, then its line, set to
// `value` when that is not null, else commented out with the option's sample. Returns false
// with `message` filled when a valued option has no sample or a text is too long.
bool write_settings_entry(const HostOption& option, const char* value, FILE* out,
                          char* message, size_t message_size);
