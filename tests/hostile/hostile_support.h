// Helpers for the hostile-input tables: case folders in the test program's
// own scratch folder, and the real viewer program run in a folder.
#pragma once

#include "program_run.h"

#include <string>

// A fresh, empty folder GROUP/NAME in this program's scratch folder, which
// no other test program shares.
std::string caseDir(const std::string& group, const std::string& name);


// Long enough for a sanitizer build on a busy machine, short enough that a
// viewer which never exits fails its case within a minute.
const int VIEWER_RUN_SECONDS = 30;

// Runs the viewer with dir as its working directory and waits for it, at
// most timeoutSeconds; a viewer still running then is killed, and the test
// fails naming dir (which names the case).
ProgramRun runViewerIn(const std::string& dir, int timeoutSeconds);

// The same, but once the viewer's window is up and has drawn for a moment,
// presses Escape in it (scripts/viewer-window).
ProgramRun runViewerUntilEscape(const std::string& dir, int timeoutSeconds);

// Change of working directory; a failure is a test failure.
bool enterDir(const std::string& dir, std::string* previous);
void leaveDir(const std::string& previous);

// Runs fn with dir as the working directory, where the readers resolve the
// relative names they are given, as the program does.
template <typename Fn> void inDir(const std::string& dir, Fn fn)
{
    std::string previous;
    if (!enterDir(dir, &previous))
        return;
    fn();
    leaveDir(previous);
}
