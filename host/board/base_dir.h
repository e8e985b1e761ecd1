// The base directory: the board's directory that the host hands to the door, in which the
// door finds its files (the cookie files below COOKIES\).
#pragma once

#include <cstddef>

// Writes into out the directory handed to the door: `dir`, or the working directory when
// `dir` is null, with a '/' at the end. Returns false with `message` filled when it cannot be
// learnt or is longer than kLongestBaseDir.
bool make_base_dir(const char* dir, char* out, size_t out_size, char* message,
                   size_t message_size);

// Whether `dir` (null: the working directory, which needs no check) is a directory. Returns
// false with `message` filled, naming it, when it is missing or no directory.
bool check_base_dir(const char* dir, char* message, size_t message_size);
