// The RemoteExec folder under the HTML target directory, where remote
// commands leave their scripts and outputs: made at the web server's start,
// and emptied of left-over scripts and outputs at its start and end. The
// same moments end the commands an earlier run of the service left in
// control groups (command_groups.h).
#pragma once

#include <string>

namespace vltr::web {

// Creates HTMLDIR/RemoteExec (0700) and deletes the *.bat, *.out and *.err
// files in it; ends left-over commands.
void PrepareRemoteExecFolder(const std::string &htmlTargetDirectory);

} // namespace vltr::web
