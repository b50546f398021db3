// Child processes through QProcess, waited for without an event loop so the
// user-interface thread can block on them as the service controller does.
#include "configutil/remote/child_run.h"

#include <QElapsedTimer>
#include <QProcess>

namespace vltr::cfg {

namespace {

// Hands every complete line of pending to onLine and keeps the rest.
void deliverLines(std::string &pending, const std::function<void(std::string_view)> &onLine) {
  // start marks the first undelivered character. For example, "a\nb\nc" delivers "a" and "b", then
  // erases 4 characters and leaves "c". The '\n' is stripped, but a '\r' before it is kept.
  std::string::size_type start = 0;
  for (;;) {
    std::string::size_type end = pending.find('\n', start);
    if (end == std::string::npos)
      break;
    onLine(std::string_view(pending).substr(start, end - start));
    start = end + 1;
  }
  pending.erase(0, start);
}

} // namespace

// Runs a program to its end or the time-out.
CommandResult runChild(const QString &program, const QStringList &arguments,
                       const std::string &input,
                       const std::function<void(std::string_view line)> &onLine,
                       std::chrono::milliseconds timeout) {
  CommandResult result;
  QProcess process;
  process.start(program, arguments);
  // The same timeout bounds the wait for the start. On failure started stays false and error names
  // the program.
  if (!process.waitForStarted(static_cast<int>(timeout.count()))) {
    result.error = program.toStdString() + ": " + process.errorString().toStdString();
    return result;
  }
  result.started = true;
  if (!input.empty())
    process.write(input.data(), static_cast<qint64>(input.size()));
  // Closing standard input gives the child end of file, so a child that reads input does not wait
  // for more forever.
  process.closeWriteChannel();

  QElapsedTimer clock;
  clock.start();
  std::string pending;
  while (process.state() != QProcess::NotRunning) {
    // The time left is recomputed on every pass, so the whole run after the start is bounded by
    // timeout.
    qint64 left = timeout.count() - clock.elapsed();
    if (left <= 0) {
      result.timedOut = true;
      process.kill();
      process.waitForFinished(5000);
      break;
    }
    // Each wait lasts at most 200 ms, so the state and the deadline are checked again even when
    // the child prints nothing.
    process.waitForReadyRead(static_cast<int>(std::min<qint64>(left, 200)));
    QByteArray chunk = process.readAllStandardOutput();
    result.output.append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
    if (onLine) {
      pending.append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
      deliverLines(pending, onLine);
    }
  }
  // This collects output that arrived after the loop's last read. A final line without '\n' is
  // still delivered as it is.
  QByteArray rest = process.readAllStandardOutput();
  result.output.append(rest.constData(), static_cast<std::size_t>(rest.size()));
  if (onLine) {
    pending.append(rest.constData(), static_cast<std::size_t>(rest.size()));
    deliverLines(pending, onLine);
    if (!pending.empty())
      onLine(pending);
  }
  QByteArray error = process.readAllStandardError();
  result.error.assign(error.constData(), static_cast<std::size_t>(error.size()));
  // On a time-out this message replaces the standard-error text, and exitCode keeps its default.
  // The seconds are truncated: 1500 ms reads "1 s".
  if (result.timedOut)
    result.error = program.toStdString() + " did not end within " +
                   std::to_string(timeout.count() / 1000) + " s";
  else
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  return result;
}

} // namespace vltr::cfg
