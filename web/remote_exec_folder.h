// The RemoteExec folder under the HTML target directory, where remote
// commands leave their scripts and outputs: made at the web server's start,
// and emptied of left-over scripts and outputs at its start and end.
#pragma once

#include <string>

namespace vltr::web {

// Creates HTMLDIR/RemoteExec and deletes the *.bat, *.out and *.err files in it.
void PrepareRemoteExecFolder(const std::string &htmlTargetDirectory);

} // namespace vltr::web
