// The virtual command session route: the disabled page that an installation
// without EnableRExecSessions serves. The command page itself (logon through
// PAM, commands run as that account) is not built yet; until it is, an
// installation that enables it answers the not-found page.
#include "web/page_builders.h"

#include "alerting/alert_time.h"
#include "outside/vlTRLog.h"
#include "web/page_files.h"
#include "web/page_frame.h"
#include "web/web_state.h"

#include <fstream>

namespace vltr::web {

int BuildHTMLRExecDisabledFile(PageRequest &request) {
  std::ofstream out(request.pageFile, std::ios::binary | std::ios::trunc);
  if (!out) {
    vlLog_Write(kLogError, 0, nullptr, "vlTRSharedHTML", "BuildHTMLRExecDisabledFile", "sss",
                "Unable to write to the file ", request.pageFile,
                " whilst generating the Remote Execution Not Available page");
    return 0;
  }
  PageFrame frame;
  frame.pageName = "TRRExec";
  frame.title = "Trelli Monitor - Virtual Command Session";
  frame.server = PageServerName();
  frame.longDate = alerting::FormatLongDate();
  frame.token = PageToken(request);
  WriteFramedPage(out, EmbeddedPageTemplate("rexec_disabled"), frame, nullptr);
  out.close();
  return out ? 1 : 0;
}

int BuildVirtualSessionPage(PageRequest &request) {
  if (webState().settings.enableRemoteExecution)
    return 0;
  vlLog_Write(kLogWarning, 0, nullptr, "vlTRWebSvr", "ProcessWebClientMessage", "s",
              "Attempt to access virtual session forbidden by installation");
  return BuildHTMLRExecDisabledFile(request);
}

} // namespace vltr::web
