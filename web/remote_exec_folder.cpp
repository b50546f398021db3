// The RemoteExec folder; see remote_exec_folder.h.
#include "web/remote_exec_folder.h"

#include "foundation/vlTRLog.h"
#include "system/command_groups.h"

#include <filesystem>

namespace vltr::web {

void PrepareRemoteExecFolder(const std::string &htmlTargetDirectory) {
  namespace fs = std::filesystem;
  // Commands of a service that ended without its stop (a kill, a crash)
  // whose keepers were killed too are still in their control groups.
  if (const int leftovers = process::RemoveLeftoverCommandGroups(); leftovers > 0)
    vlLog_Line(kLogWarning, "vlTRWebSvr", "EmbeddedWebServer", "sis",
               "Remote commands left running by an earlier run were ended (", leftovers,
               " control groups)");
  if (htmlTargetDirectory.empty())
    return;
  std::error_code error;
  const fs::path folder = fs::path(htmlTargetDirectory) / "RemoteExec";
  fs::create_directories(folder, error);
  // Scripts hold what administrators typed; only the service reads them.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
  for (const fs::directory_entry &entry : fs::directory_iterator(folder, error)) {
    const std::string extension = entry.path().extension().string();
    if (extension == ".bat" || extension == ".out" || extension == ".err")
      fs::remove(entry.path(), error);
  }
}

} // namespace vltr::web
