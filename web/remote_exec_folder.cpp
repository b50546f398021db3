// The RemoteExec folder; see remote_exec_folder.h.
#include "web/remote_exec_folder.h"

#include <filesystem>

namespace vltr::web {

void PrepareRemoteExecFolder(const std::string &htmlTargetDirectory) {
  namespace fs = std::filesystem;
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
