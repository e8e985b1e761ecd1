// What the host tells the sysop of the cookie files a door opens. Files are named by the
// host's path as found on disk (COOKIES/JOKES.APH, the base directory's "./" left out), not
// as the door spelled them.
//
// Notes (host_log.h: written only with a log or --verbose): each cookie file or index the
// door asked for and could not open, and a door that opened both files of a pair (NAME.APH
// and NAME.IDX) and then went on to another cookie file, which a sound pair never makes it
// do: the index was empty or no longer fits its cookie file.
//
// A cookie file modified after its index was written (its modification time later than the
// index's) is named once a run, on standard error or in the log, whatever the options: the
// index may no longer fit it, and callers get the default cookie or the wrong lines until
// vridx runs again. The door still shows what the index allows.
//
// A run in which the door asked for cookie files and showed none says so in one message,
// on standard error or in the log, whatever the options: the board shows its callers the
// banner alone, and the sysop learns which files were missing.
#pragma once

#include <ctime>

// Tells of one open the door asked for: `asked` as the door named it, `path` the file it
// was resolved to (null when it could not be), `opened` whether it opened, `error` the
// errno of a failure (or kLinkRefused, paths/follow.h), `modified` the modification time of
// the file opened, as its descriptor tells it.
void note_door_open(const char* asked, const char* path, bool opened, int error,
                    const timespec* modified = nullptr);

// Tells of a cookie file the door asked for (`asked`) that the run's draw keeps from it:
// `why` says so ("the rated file COOKIES/RUDE.APH is not for this caller").
void note_door_refused(const char* asked, const char* why);

// Tells that the door began to show a cookie of the pair it opened last.
void note_door_display();

// Called when the door has returned: when it asked for a cookie file and showed no cookie,
// one message names, for each pair it tried, what was missing. Forgets the run.
void note_door_end();
