#pragma once
// Run mode: find the renderer program, start it in its installation folder and wait until it
// ends, so Windows sees the screensaver running exactly as long as the renderer runs.

#include <string>

// The path up to and including its last backslash; empty when there is none.
std::string GetDirectoryOfPath(const std::string& path);

// The first existing file of that name: beside the module, then in the folders named by
// "AppPath" and by the two installers' "InstallLocation", then in the product's folder under
// Program Files. Registry values that are not absolute paths are skipped; the current
// directory is never searched. Empty when none exists.
std::string FindRendererExecutable(const std::string& name);

// Starts the renderer without arguments and waits for it without a time limit. When it cannot
// be found or started, shows the error box and returns at once.
void RunRenderer();
