// The program vlTRPrintQ: registers or removes its service entry, runs in
// the foreground in trace mode, or hands itself to its service manager (the
// stand-in, or systemd when it runs as a unit). main() only calls it, so
// test programs can run the same service with a seam set.
#include "config_stores/vlTRREG.h"
#include "foundation/allocator.h"
#include "foundation/vlTRLog.h"
#include "service/host.h"
#include "service/service.h"
#include "service_manager/scm.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>
#include <unistd.h>

namespace vltr::service {

static bool isHelpSwitch(const std::string &argument);
static void printUsage(std::FILE *to);

// The switches a new administrator tries first; "/?" as on Windows.
static bool isHelpSwitch(const std::string &argument) {
  return argument == "--help" || argument == "-h" || argument == "/?";
}

// What the program does with each switch, and where its configuration and
// log are on this machine (as the environment names them now).
static void printUsage(std::FILE *to) {
  const char *logDirectory = std::getenv("VLTR_LOG_DIR");
  std::fprintf(to,
               "Usage: vlTRPrintQ [SWITCH]\n"
               "The Velorin/Trelli (Print Queue) Monitor service. Only the first argument counts.\n"
               "\n"
               "  (none)          run as the service; the service manager starts it this way\n"
               "                  (vlTRsc start vlTRPrintQ)\n"
               "  /TRACE          run in the foreground and print the progress; Ctrl-C stops it\n"
               "  /TRACEFULL      /TRACEFULL and /TRACENOMSG do the same; the switch may stand\n"
               "  /TRACENOMSG     anywhere in the first argument, in any case\n"
               "  /register       register the service entry \"%s\" (automatic start)\n"
               "  /unregister     stop the service and remove its entry\n"
               "  --help, -h, /?  this text\n"
               "  --version       the version\n"
               "\n"
               "Configuration: the registry file %s\n"
               "  ($VLTR_REGISTRY, else /etc/vltrprintq/registry.reg), key\n"
               "  HKEY_LOCAL_MACHINE\\%s;\n"
               "  read and change it with vlTRReg.\n"
               "Log: the file named by the registry value LogFile (default VLTR.LOG); a name\n"
               "  without a directory is in %s ($VLTR_LOG_DIR, else /var/log/vltrprintq).\n"
               "  LogLevel (default 3; 5 for detail) sets how much is written. Start and stop\n"
               "  notices and errors also go to syslog (facility daemon).\n",
               kServiceName, vlREG_FilePath().c_str(), VLTR_ROOT_KEY,
               logDirectory != nullptr && *logDirectory != '\0' ? logDirectory
                                                                : "/var/log/vltrprintq");
}

// Threads given up at shutdown may still run; leaving through exit() would
// destroy objects under them, so such a process ends without destructors.
static int finish(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  if (host().abandonedThreads.load() > 0)
    _exit(code);
  return code;
}

int RunServiceProgram(int argc, char **argv) {
  vltr::UseFewAllocatorArenas();
  vlLog_SetProgramName("vlTRPrintQ");
  if (argc >= 2) {
    std::string first = argv[1];
    if (strcasecmp(first.c_str(), "/register") == 0)
      return finish(RegisterService());
    if (strcasecmp(first.c_str(), "/unregister") == 0)
      return finish(UnregisterService());
    if (ParseTraceOption(first)) {
      vltr::base::processState().traceMode = true;
      return finish(StartTraceMode(argc, argv));
    }
    if (isHelpSwitch(first)) {
      printUsage(stdout);
      return finish(0);
    }
    if (first == "--version") {
      std::printf("vlTRPrintQ %s\n", VLTR_VERSION);
      return finish(0);
    }
    vlLog_WriteEvent(kLogError, "vlTRSvc", "main", "ss",
                     "The Trelli Monitor was started with an unrecognised parameter - ", first);
    std::fprintf(stderr, "vlTRPrintQ: unrecognised switch \"%s\"\n", first.c_str());
    printUsage(stderr);
    return finish(1);
  }

  int result = vltr::scm::StartServiceCtrlDispatcher(kServiceName, ServiceStart);
  if (result != vltr::scm::SCM_OK) {
    vlLog_WriteEvent(kLogError, "vlTRSvc", "main", "sl",
                     "Call to StartServiceCtrlDispatcher failed. Error: ", result);
    std::fprintf(stderr,
                 "vlTRPrintQ: not started by the Service Control Manager (error %d); run "
                 "\"vlTRPrintQ /TRACE\" to run in the foreground\n",
                 result);
    return finish(1);
  }
  // A refused start fails the run, so systemd marks the unit failed rather
  // than ended in order.
  return finish(host().startRefused ? 1 : 0);
}

} // namespace vltr::service
