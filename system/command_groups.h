// Control groups (cgroup2) of their own for commands that must end as one
// (the remote command page's), where the service may make them. Killing a
// group ends every process in it, whatever the processes did to their
// parents, sessions and process groups; a group whose service is gone is
// found again and killed at the next start.
//
// The groups are made below the service's own group (under systemd, the
// unit's, which the unit delegates to the service), named
// "vltr-command.<service pid>.<service start time>.<number>": a group is
// left over only when no process of that pid and start time runs, so the
// groups of another running instance are never taken for left-overs.
// $VLTR_CGROUP_ROOT, when set, names the directory to make them in instead;
// set but empty, commands get no group of their own.
//
// CreateCommandGroup and RemoveLeftoverCommandGroups run in the service; the
// other operations also run between a fork and an exec, where only system
// calls may be made, and use nothing else.
#pragma once

#include <string>

namespace vltr::process {

struct CommandGroup {
  int directory = -1; // the group's directory (O_PATH)
  int parent = -1;    // the directory it was made in (O_PATH), to remove it
  char name[80] = {};
  bool valid() const { return directory >= 0; }
};

// The directory commands' groups are made in; empty when there is none.
std::string CommandGroupRoot();

// A new, empty group; an invalid one when no group can be made here.
CommandGroup CreateCommandGroup();
// Closes this process's descriptors of the group (the group stays).
void CloseCommandGroup(CommandGroup *group);

// Moves the calling process into the group; false when that fails.
bool JoinCommandGroup(const CommandGroup &group);
// Sends SIGKILL to every process in the group.
void KillCommandGroup(const CommandGroup &group);
// Removes the group; false while processes remain in it.
bool RemoveCommandGroup(const CommandGroup &group);

// Kills and removes the groups of services that no longer run; returns how
// many there were.
int RemoveLeftoverCommandGroups();

} // namespace vltr::process
