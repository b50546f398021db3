// The simulated spooler's state file: its parser (bounded, for a file that
// anyone may edit), its writer and the cross-process lock around changes.
#include "spooler/sim_state.h"

#include "foundation/durable_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace vltr::spooler::sim {

static constexpr std::string_view kHeader = "vltr-simspool\t1";
static constexpr std::size_t kMaxStateBytes = 64u << 20;
// "job\tP\t1\tstatus=0\tpages=0\tsize=0\towner=\tdocument=" without its line end.
static constexpr std::size_t kShortestJobRecord = 48;

static std::vector<std::string_view> splitFields(std::string_view line);
static bool parseNumber(std::string_view text, std::uint64_t limit, std::uint64_t *value);
static bool fieldValue(std::string_view field, std::string_view key, std::string_view *value);
static bool parseLine(std::string_view line, SimState *state,
                      std::unordered_set<std::string> *printerKeys,
                      const std::function<void(SimJob &&)> *takeJob, std::string *what);
static std::string hexText(std::uint32_t value);
static int readWholeFile(const std::string &path, std::string *text, std::string *errorText);
static int lockStore(const std::string &directory, int *lockFd, std::string *errorText);
static int streamLines(int fd, const std::string &path,
                       const std::function<bool(std::string_view)> &line, std::string *errorText);
static int writeAtomically(const std::string &directory, const std::string &text,
                           std::string *errorText);

const char *operationName(Operation operation) {
  switch (operation) {
  case Operation::Open:
    return "open";
  case Operation::Info:
    return "info";
  case Operation::Jobs:
    return "jobs";
  case Operation::Control:
    return "control";
  }
  return "?";
}

bool parseOperation(std::string_view text, Operation *operation) {
  for (Operation candidate :
       {Operation::Open, Operation::Info, Operation::Jobs, Operation::Control}) {
    if (text == operationName(candidate)) {
      *operation = candidate;
      return true;
    }
  }
  return false;
}

SimPrinter *SimState::findPrinter(const std::string &name) {
  for (auto &printer : printers)
    if (sameName(printer.name, name))
      return &printer;
  return nullptr;
}

SimJob *SimState::findJob(const std::string &printer, std::uint32_t id) {
  for (auto &job : jobs)
    if (job.id == id && sameName(job.printer, printer))
      return &job;
  return nullptr;
}

std::uint32_t SimState::jobCount(const std::string &printer) const {
  std::uint32_t count = 0;
  for (const auto &job : jobs)
    count += sameName(job.printer, printer) ? 1 : 0;
  return count;
}

bool SimState::takeFailure(const std::string &printer, Operation operation) {
  for (auto it = failures.begin(); it != failures.end(); ++it) {
    if (it->operation != operation || !sameName(it->printer, printer))
      continue;
    if (--it->count == 0)
      failures.erase(it);
    return true;
  }
  return false;
}

std::string escapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
    case '\\':
      out += "\\\\";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    default:
      out += c;
    }
  }
  return out;
}

bool unescapeText(std::string_view text, std::string *out) {
  out->clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      *out += text[i];
      continue;
    }
    if (i + 1 >= text.size())
      return false;
    switch (text[++i]) {
    case '\\':
      *out += '\\';
      break;
    case 't':
      *out += '\t';
      break;
    case 'n':
      *out += '\n';
      break;
    case 'r':
      *out += '\r';
      break;
    default:
      return false;
    }
  }
  return true;
}

bool parseBits(std::string_view text, std::uint32_t *bits) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty())
    return false;
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size())
    return false;
  *bits = value;
  return true;
}

// Decimal only, no sign, at most limit.
static bool parseNumber(std::string_view text, std::uint64_t limit, std::uint64_t *value) {
  if (text.empty())
    return false;
  std::uint64_t parsed = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error != std::errc() || end != text.data() + text.size() || parsed > limit)
    return false;
  *value = parsed;
  return true;
}

static std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    auto tab = line.find('\t', start);
    if (tab == std::string_view::npos) {
      fields.push_back(line.substr(start));
      return fields;
    }
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
}

static bool fieldValue(std::string_view field, std::string_view key, std::string_view *value) {
  if (field.size() <= key.size() || field.substr(0, key.size()) != key || field[key.size()] != '=')
    return false;
  *value = field.substr(key.size() + 1);
  return true;
}

// One record line into the state; false with what is wrong. printerKeys
// holds the nameKey of every printer read so far: a state of 500 printers
// and 10000 jobs would otherwise cost millions of name comparisons a read.
// A job goes to takeJob when one is given, else into state->jobs.
static bool parseLine(std::string_view line, SimState *state,
                      std::unordered_set<std::string> *printerKeys,
                      const std::function<void(SimJob &&)> *takeJob, std::string *what) {
  auto fields = splitFields(line);
  std::string_view kind = fields[0];
  std::string_view value;
  std::uint64_t number = 0;
  if (kind == "next-job") {
    if (fields.size() != 2 || !parseNumber(fields[1], 0xFFFFFFFFu, &number) || number == 0) {
      *what = "bad next-job record";
      return false;
    }
    state->nextJob = static_cast<std::uint32_t>(number);
    return true;
  }
  if (kind == "printer") {
    SimPrinter printer;
    if (fields.size() != 5 || !unescapeText(fields[1], &printer.name) || printer.name.empty() ||
        !fieldValue(fields[2], "status", &value) || !parseBits(value, &printer.status) ||
        !fieldValue(fields[3], "attributes", &value) || !parseBits(value, &printer.attributes) ||
        !fieldValue(fields[4], "port", &value) || !unescapeText(value, &printer.port)) {
      *what = "bad printer record";
      return false;
    }
    if (!printerKeys->insert(nameKey(printer.name)).second) {
      *what = "printer listed twice";
      return false;
    }
    state->printers.push_back(std::move(printer));
    return true;
  }
  if (kind == "job") {
    SimJob job;
    std::uint64_t id = 0;
    std::uint64_t pages = 0;
    if (fields.size() != 8 || !unescapeText(fields[1], &job.printer) ||
        !parseNumber(fields[2], 0xFFFFFFFFu, &id) || id == 0 ||
        !fieldValue(fields[3], "status", &value) || !parseBits(value, &job.status) ||
        !fieldValue(fields[4], "pages", &value) || !parseNumber(value, 0xFFFFFFFFu, &pages) ||
        !fieldValue(fields[5], "size", &value) || !parseNumber(value, ~0ull, &job.size) ||
        !fieldValue(fields[6], "owner", &value) || !unescapeText(value, &job.owner) ||
        !fieldValue(fields[7], "document", &value) || !unescapeText(value, &job.document)) {
      *what = "bad job record";
      return false;
    }
    job.id = static_cast<std::uint32_t>(id);
    job.pages = static_cast<std::uint32_t>(pages);
    if (printerKeys->count(nameKey(job.printer)) == 0) {
      *what = "job of an unknown printer";
      return false;
    }
    if (takeJob != nullptr)
      (*takeJob)(std::move(job));
    else
      state->jobs.push_back(std::move(job));
    return true;
  }
  if (kind == "fail") {
    SimFailure failure;
    if (fields.size() != 4 || !unescapeText(fields[1], &failure.printer) ||
        !parseOperation(fields[2], &failure.operation) ||
        !parseNumber(fields[3], 0xFFFFFFFFu, &number) || number == 0) {
      *what = "bad fail record";
      return false;
    }
    failure.count = static_cast<std::uint32_t>(number);
    state->failures.push_back(std::move(failure));
    return true;
  }
  *what = "unknown record";
  return false;
}

namespace {

// The lines of a state file in turn, whole or streamed: the header first,
// then records; empty lines are skipped.
class StateParser {
public:
  StateParser(SimState *state, const std::function<void(SimJob &&)> *takeJob)
      : state_(state), takeJob_(takeJob) {}

  // One line without its line end; false with "line N: what" in error.
  bool feed(std::string_view line, std::string *error) {
    ++lineNumber_;
    std::string what;
    if (lineNumber_ == 1) {
      if (line == kHeader)
        return true;
      what = "not a simulated spooler state";
    } else if (line.empty() || parseLine(line, state_, &printerKeys_, takeJob_, &what)) {
      return true;
    }
    if (error)
      *error = "line " + std::to_string(lineNumber_) + ": " + what;
    return false;
  }

private:
  SimState *state_;
  const std::function<void(SimJob &&)> *takeJob_;
  std::unordered_set<std::string> printerKeys_;
  std::size_t lineNumber_ = 0;
};

} // namespace

bool parseState(std::string_view text, SimState *state, std::string *error) {
  *state = SimState{};
  if (text.empty())
    return true;
  // Room for every job at once: growing by doubling would hold the old and
  // the new array together, and leave up to half of the last one unused.
  // Counted lines are capped by what the text could hold as whole job
  // records, so a damaged file cannot make this reserve more than a valid
  // one of its size would need.
  std::size_t jobRecords = text.starts_with("job\t") ? 1 : 0;
  for (auto at = text.find("\njob\t"); at != std::string_view::npos;
       at = text.find("\njob\t", at + 1))
    ++jobRecords;
  state->jobs.reserve(std::min(jobRecords, text.size() / kShortestJobRecord));
  StateParser parser(state, nullptr);
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? text.size() : end + 1;
    if (!parser.feed(line, error))
      return false;
  }
  return true;
}

static std::string hexText(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%x", value);
  return text;
}

std::string formatPrinterLine(const SimPrinter &printer) {
  return "printer\t" + escapeText(printer.name) + "\tstatus=" + hexText(printer.status) +
         "\tattributes=" + hexText(printer.attributes) + "\tport=" + escapeText(printer.port);
}

std::string formatJobLine(const SimJob &job) {
  return "job\t" + escapeText(job.printer) + "\t" + std::to_string(job.id) +
         "\tstatus=" + hexText(job.status) + "\tpages=" + std::to_string(job.pages) +
         "\tsize=" + std::to_string(job.size) + "\towner=" + escapeText(job.owner) +
         "\tdocument=" + escapeText(job.document);
}

std::string formatState(const SimState &state) {
  std::string text = std::string(kHeader) + "\n";
  text += "next-job\t" + std::to_string(state.nextJob) + "\n";
  for (const auto &printer : state.printers)
    text += formatPrinterLine(printer) + "\n";
  for (const auto &job : state.jobs)
    text += formatJobLine(job) + "\n";
  for (const auto &failure : state.failures)
    text += "fail\t" + escapeText(failure.printer) + "\t" + operationName(failure.operation) +
            "\t" + std::to_string(failure.count) + "\n";
  return text;
}

// A missing file is an empty spooler.
static int readWholeFile(const std::string &path, std::string *text, std::string *errorText) {
  text->clear();
  file::ReadResult read = file::ReadWholeFile(path, kMaxStateBytes);
  if (read.error == ENOENT)
    return SPOOLER_OK;
  if (!read) {
    if (errorText)
      *errorText = path + (read.error == EFBIG ? std::string(": too large")
                                               : std::string(": ") + std::strerror(read.error));
    return SPOOLER_ERROR_INTERNAL;
  }
  *text = std::move(read.text);
  return SPOOLER_OK;
}

// A reader sees either the old or the new file, never a half-written one. Not
// flushed to disk: the simulated spooler's state does not outlive a test.
static int writeAtomically(const std::string &directory, const std::string &text,
                           std::string *errorText) {
  std::string target = directory + "/spool.state";
  vltr::file::ReplaceOptions options;
  options.applyUmask = true;
  options.durable = false;
  int error = vltr::file::ReplaceFileAtomically(target, text, 0644, options);
  if (error == 0)
    return SPOOLER_OK;
  if (errorText)
    *errorText = target + ": " + std::strerror(error);
  return SPOOLER_ERROR_INTERNAL;
}

// Takes the cross-process lock of the directory; closing *lockFd releases it.
static int lockStore(const std::string &directory, int *lockFd, std::string *errorText) {
  struct stat info {};
  if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    if (errorText)
      *errorText = directory + ": no simulated spooler directory";
    return SPOOLER_ERROR_SERVER_UNAVAILABLE;
  }
  std::string lockPath = directory + "/spool.lock";
  *lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (*lockFd < 0) {
    if (errorText)
      *errorText = lockPath + ": " + std::strerror(errno);
    return SPOOLER_ERROR_INTERNAL;
  }
  while (flock(*lockFd, LOCK_EX) != 0 && errno == EINTR) {
  }
  return SPOOLER_OK;
}

namespace {
// Closing the descriptor releases the lock, also when a caller's code throws.
struct LockGuard {
  int fd = -1;
  ~LockGuard() {
    if (fd >= 0)
      close(fd);
  }
};
} // namespace

int SimStore::update(const std::function<bool(SimState &)> &change, std::string *errorText) {
  LockGuard guard;
  if (int error = lockStore(directory_, &guard.fd, errorText); error != SPOOLER_OK)
    return error;
  std::string text;
  int result = readWholeFile(directory_ + "/spool.state", &text, errorText);
  SimState state;
  std::string damage;
  if (result == SPOOLER_OK && !parseState(text, &state, &damage)) {
    if (errorText)
      *errorText = directory_ + "/spool.state: " + damage;
    result = SPOOLER_ERROR_INTERNAL;
  }
  // The text is not needed past the parse; a sweep copies the state into
  // its snapshot, and a large spooler should not hold three copies at once.
  std::string().swap(text);
  if (result == SPOOLER_OK && change(state))
    result = writeAtomically(directory_, formatState(state), errorText);
  return result;
}

// Hands every line of the file to line (without its line end), reading in
// blocks; stops at the first line refused. A file above the size bound is
// refused as a whole read would refuse it.
static int streamLines(int fd, const std::string &path,
                       const std::function<bool(std::string_view)> &line, std::string *errorText) {
  constexpr std::size_t kBlock = 64 * 1024;
  std::string buffer;
  std::size_t total = 0;
  for (;;) {
    const std::size_t kept = buffer.size();
    buffer.resize(kept + kBlock);
    ssize_t got = ::read(fd, buffer.data() + kept, kBlock);
    if (got < 0 && errno == EINTR) {
      buffer.resize(kept);
      continue;
    }
    if (got < 0) {
      if (errorText)
        *errorText = path + ": " + std::strerror(errno);
      return SPOOLER_ERROR_INTERNAL;
    }
    buffer.resize(kept + static_cast<std::size_t>(got));
    total += static_cast<std::size_t>(got);
    if (total > kMaxStateBytes) {
      if (errorText)
        *errorText = path + ": too large";
      return SPOOLER_ERROR_INTERNAL;
    }
    const bool atEnd = got == 0;
    std::size_t start = 0;
    for (;;) {
      auto end = buffer.find('\n', start);
      if (end == std::string::npos)
        break;
      if (!line(std::string_view(buffer).substr(start, end - start)))
        return SPOOLER_ERROR_INTERNAL;
      start = end + 1;
    }
    buffer.erase(0, start);
    if (!atEnd)
      continue;
    if (!buffer.empty() && !line(buffer))
      return SPOOLER_ERROR_INTERNAL;
    return SPOOLER_OK;
  }
}

// Two passes over the open file: the first counts the wanted jobs so that
// the caller can make room for them at once (growing a large array by
// doubling holds the old and the new one together), the second parses.
int SimStore::read(SimState *state, const JobSink &sink, std::string *errorText) {
  *state = SimState{};
  LockGuard guard;
  if (int error = lockStore(directory_, &guard.fd, errorText); error != SPOOLER_OK)
    return error;
  const std::string path = directory_ + "/spool.state";
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    sink.expect(0);
    return SPOOLER_OK;
  }
  if (fd < 0) {
    if (errorText)
      *errorText = path + ": " + std::strerror(errno);
    return SPOOLER_ERROR_INTERNAL;
  }
  LockGuard opened{fd};
  std::size_t wanted = 0;
  std::string printer;
  int error = streamLines(
      fd, path,
      [&](std::string_view line) {
        if (!line.starts_with("job\t"))
          return true;
        line.remove_prefix(4);
        // A damaged record is counted as it comes; the parse refuses it.
        if (unescapeText(line.substr(0, line.find('\t')), &printer) && sink.wants(printer))
          ++wanted;
        return true;
      },
      errorText);
  if (error != SPOOLER_OK)
    return error;
  if (lseek(fd, 0, SEEK_SET) != 0) {
    if (errorText)
      *errorText = path + ": " + std::strerror(errno);
    return SPOOLER_ERROR_INTERNAL;
  }
  sink.expect(wanted);
  StateParser parser(state, &sink.take);
  std::string damage;
  error = streamLines(
      fd, path, [&](std::string_view line) { return parser.feed(line, &damage); }, errorText);
  if (error != SPOOLER_OK && !damage.empty() && errorText)
    *errorText = path + ": " + damage;
  return error;
}

int SimStore::create(std::string *errorText) {
  if (mkdir(directory_.c_str(), 0755) != 0 && errno != EEXIST) {
    if (errorText)
      *errorText = directory_ + ": " + std::strerror(errno);
    return SPOOLER_ERROR_INTERNAL;
  }
  return update([](SimState &) { return false; }, errorText);
}

} // namespace vltr::spooler::sim
