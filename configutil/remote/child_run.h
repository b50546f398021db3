// Runs one program to its end with bounded time, for the companion-program
// runners (local and SSH): standard input fed from a string, both outputs
// captured, each line of standard output handed over as it arrives.
#pragma once

#include "configutil/remote/server_commands.h"

#include <QString>
#include <QStringList>

namespace vltr::cfg {

// Runs program with arguments; the child is killed after timeout.
CommandResult runChild(const QString &program, const QStringList &arguments,
                       const std::string &input,
                       const std::function<void(std::string_view line)> &onLine,
                       std::chrono::milliseconds timeout);

} // namespace vltr::cfg
