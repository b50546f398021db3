// vlTRSimSpool - drives the simulated spooler in a directory from outside:
// adds and removes printers and jobs, sets their status bits, arms failures
// and shows the state. The service sees the same directory through
// PrintSpooler "sim:DIR".
#include "spooler/sim_state.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace vltr::spooler;
using namespace vltr::spooler::sim;

namespace {

// Printed whole: to stdout for --help and -h, and to stderr after a switch that comes before DIR.
const char *const kUsage =
    "usage: vlTRSimSpool DIR VERB ...\n"
    "  add-printer NAME [--port P]\n"
    "  remove-printer NAME\n"
    "  set-status NAME BITS\n"
    "  set-attributes NAME BITS\n"
    "  add-job NAME --document D --owner U --pages N --size BYTES [--status BITS]\n"
    "      prints the new job id\n"
    "  set-job NAME ID --status BITS\n"
    "  remove-job NAME ID\n"
    "  fail NAME OPERATION [COUNT]   OPERATION: open, info, jobs, control;\n"
    "      the next COUNT (default 1) such operations fail; COUNT 0 disarms\n"
    "  show [NAME]\n"
    "  --help, --version\n"
    "BITS may be decimal or 0x hex. show prints one tab-separated line per printer\n"
    "and per job; tabs, line breaks and backslashes in texts are written \\t \\n \\r \\\\.\n";

// Thrown for a command line that cannot be run; main prints it.
struct UsageError {
  // main prints this text with a pointer to --help and exits with status 2.
  std::string text;
};
// The command line was well formed but could not be carried out against the state, for example an
// unknown printer or an error from the store; main prints the text alone and exits with status 1.
struct Failure {
  std::string text;
};

// parseBits decides which forms are accepted; any it rejects becomes a usage error, so a bad value
// stops the run before the store is touched.
std::uint32_t bitsArgument(const std::string &text) {
  std::uint32_t bits = 0;
  if (!parseBits(text, &bits))
    throw UsageError{"bad bits '" + text + "' (decimal or 0x hex, at most 32 bits)"};
  return bits;
}

// Decimal only. It rejects an empty text, trailing characters ("12x"), a sign ("-1" is not
// accepted for an unsigned type), overflow of 64 bits and any value above limit; for example,
// "4294967296" with limit 0xFFFFFFFF fails.
std::uint64_t numberArgument(const std::string &text, const char *what, std::uint64_t limit) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > limit)
    throw UsageError{std::string("bad ") + what + " '" + text + "'"};
  return value;
}

// Splits "--name value" options from the positional arguments.
struct Arguments {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;
};

// Any argument beginning with "--" is an option, and the following argument is always its value,
// even if that value also begins with "--". A repeated option keeps its last value. For example,
// ["P1", "--port", "lpt1"] with known {"port"} gives positional ["P1"] and options {port: "lpt1"}.
// A single-dash "-x" stays positional.
Arguments splitArguments(const std::vector<std::string> &args,
                         const std::vector<std::string> &known) {
  Arguments result;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i].rfind("--", 0) != 0) {
      result.positional.push_back(args[i]);
      continue;
    }
    std::string name = args[i].substr(2);
    bool isKnown = false;
    for (const auto &option : known)
      isKnown = isKnown || option == name;
    if (!isKnown)
      throw UsageError{"unknown option '" + args[i] + "'"};
    if (i + 1 >= args.size())
      throw UsageError{"option '" + args[i] + "' needs a value"};
    // The pre-increment consumes the value, so it is not also collected as a positional argument.
    result.options[name] = args[++i];
  }
  return result;
}

// Both bounds are inclusive; show passes 0 and 1, fail passes 2 and 3.
void expectCount(const Arguments &args, std::size_t low, std::size_t high,
                 const std::string &verb) {
  if (args.positional.size() < low || args.positional.size() > high)
    throw UsageError{"wrong number of arguments for " + verb};
}

// The value is returned as given, so "--owner ''" yields an empty owner; only an absent option is
// an error.
std::string required(const Arguments &args, const std::string &name, const std::string &verb) {
  auto it = args.options.find(name);
  if (it == args.options.end())
    throw UsageError{verb + " needs --" + name};
  return it->second;
}

// The name is well formed but names nothing, so this is a Failure with exit status 1 rather than a
// usage error. The reference points into state.printers and is valid only until that vector
// changes.
SimPrinter &printerOf(SimState &state, const std::string &name) {
  SimPrinter *printer = state.findPrinter(name);
  if (printer == nullptr)
    throw Failure{"unknown printer '" + name + "'"};
  return *printer;
}

// The printer is resolved first, so an unknown printer is reported as such rather than as an
// unknown job. The job is then looked up under the printer's stored name, not the text as typed.
SimJob &jobOf(SimState &state, const std::string &printer, const std::string &idText) {
  auto id = static_cast<std::uint32_t>(numberArgument(idText, "job id", 0xFFFFFFFFu));
  SimJob *job = state.findJob(printerOf(state, printer).name, id);
  if (job == nullptr)
    throw Failure{"unknown job " + idText + " on printer '" + printer + "'"};
  return *job;
}

// Applies one change under the spooler's lock.
void commit(SimStore &store, const std::function<bool(SimState &)> &change) {
  // Every result other than SPOOLER_OK becomes a Failure carrying the error text filled in by
  // update.
  std::string error;
  if (store.update(change, &error) != SPOOLER_OK)
    throw Failure{error};
}

// Runs the verb; returns the text to print on success.
std::string runVerb(SimStore &store, const std::string &verb,
                    const std::vector<std::string> &rest) {
  // Only add-job (the new id) and show (the listing) put text here; the other verbs print nothing
  // on success.
  std::string output;
  Arguments args;
  if (verb == "add-printer") {
    args = splitArguments(rest, {"port"});
    expectCount(args, 1, 1, verb);
    if (args.positional[0].empty())
      throw UsageError{"a printer needs a name"};
    std::string error;
    // add-printer is the only verb that calls create before it updates the state.
    if (store.create(&error) != SPOOLER_OK)
      throw Failure{error};
    commit(store, [&](SimState &state) {
      // The duplicate test runs inside the update, so findPrinter's name matching decides what
      // counts as the same printer.
      if (state.findPrinter(args.positional[0]))
        throw Failure{"printer '" + args.positional[0] + "' already exists"};
      SimPrinter printer;
      printer.name = args.positional[0];
      // Without --port, the port keeps the default of a fresh SimPrinter.
      if (args.options.count("port"))
        printer.port = args.options["port"];
      state.printers.push_back(printer);
      return true;
    });
  } else if (verb == "remove-printer") {
    args = splitArguments(rest, {});
    expectCount(args, 1, 1, verb);
    commit(store, [&](SimState &state) {
      // The stored name is used from here on. Printers are removed by exact comparison, while jobs
      // and armed failures are matched through sameName.
      std::string name = printerOf(state, args.positional[0]).name;
      std::erase_if(state.printers, [&](const SimPrinter &p) { return p.name == name; });
      std::erase_if(state.jobs, [&](const SimJob &j) { return sameName(j.printer, name); });
      std::erase_if(state.failures, [&](const SimFailure &f) { return sameName(f.printer, name); });
      return true;
    });
  } else if (verb == "set-status" || verb == "set-attributes") {
    args = splitArguments(rest, {});
    expectCount(args, 2, 2, verb);
    std::uint32_t bits = bitsArgument(args.positional[1]);
    commit(store, [&](SimState &state) {
      SimPrinter &printer = printerOf(state, args.positional[0]);
      (verb == "set-status" ? printer.status : printer.attributes) = bits;
      return true;
    });
  } else if (verb == "add-job") {
    args = splitArguments(rest, {"document", "owner", "pages", "size", "status"});
    expectCount(args, 1, 1, verb);
    // Every option is parsed before the update, so a bad number raises a usage error without
    // touching the store.
    SimJob job;
    job.document = required(args, "document", verb);
    job.owner = required(args, "owner", verb);
    job.pages = static_cast<std::uint32_t>(
        numberArgument(required(args, "pages", verb), "page count", 0xFFFFFFFFu));
    // The limit ~0ull is the largest 64-bit value, so only overflow or a malformed text is
    // rejected.
    job.size = numberArgument(required(args, "size", verb), "size", ~0ull);
    if (args.options.count("status"))
      job.status = bitsArgument(args.options["status"]);
    commit(store, [&](SimState &state) {
      job.printer = printerOf(state, args.positional[0]).name;
      // The id is taken, then the counter advances. When it wraps from 0xFFFFFFFF to 0, it
      // restarts at 1, so 0 is not handed out after a wrap.
      job.id = state.nextJob++;
      if (state.nextJob == 0)
        state.nextJob = 1;
      state.jobs.push_back(job);
      // This is set inside the change; if commit throws, runVerb never returns it.
      output = std::to_string(job.id) + "\n";
      return true;
    });
  } else if (verb == "set-job") {
    args = splitArguments(rest, {"status"});
    expectCount(args, 2, 2, verb);
    // Although written as an option, --status is mandatory for set-job.
    std::uint32_t bits = bitsArgument(required(args, "status", verb));
    commit(store, [&](SimState &state) {
      jobOf(state, args.positional[0], args.positional[1]).status = bits;
      return true;
    });
  } else if (verb == "remove-job") {
    args = splitArguments(rest, {});
    expectCount(args, 2, 2, verb);
    commit(store, [&](SimState &state) {
      // jobOf returns a reference into state.jobs, so comparing addresses removes exactly that
      // element and no other job that shares its id.
      SimJob *job = &jobOf(state, args.positional[0], args.positional[1]);
      std::erase_if(state.jobs, [&](const SimJob &other) { return &other == job; });
      return true;
    });
  } else if (verb == "fail") {
    args = splitArguments(rest, {});
    expectCount(args, 2, 3, verb);
    Operation operation;
    if (!parseOperation(args.positional[1], &operation))
      throw UsageError{"unknown operation '" + args.positional[1] +
                       "' (open, info, jobs or control)"};
    std::uint32_t count = 1;
    if (args.positional.size() == 3)
      count = static_cast<std::uint32_t>(numberArgument(args.positional[2], "count", 0xFFFFFFFFu));
    commit(store, [&](SimState &state) {
      std::string name = printerOf(state, args.positional[0]).name;
      // An earlier arming of the same operation on the printer is replaced, not added to: "fail P1
      // open 2" followed by "fail P1 open 3" leaves a single entry with 3.
      std::erase_if(state.failures, [&](const SimFailure &f) {
        return f.operation == operation && sameName(f.printer, name);
      });
      if (count > 0)
        state.failures.push_back({name, operation, count});
      return true;
    });
  } else if (verb == "show") {
    args = splitArguments(rest, {});
    expectCount(args, 0, 1, verb);
    // show reads through commit to see the state under the lock; its callback returns false where
    // the changing verbs return true.
    commit(store, [&](SimState &state) {
      for (const auto &printer : state.printers) {
        if (!args.positional.empty() && !sameName(printer.name, args.positional[0]))
          continue;
        output += formatPrinterLine(printer) + "\n";
        for (const auto &job : state.jobs)
          if (sameName(job.printer, printer.name))
            output += formatJobLine(job) + "\n";
      }
      // A matching printer always adds its own line, so empty output with a name given means
      // nothing matched. With no name, an empty state prints nothing and exits 0.
      if (!args.positional.empty() && output.empty())
        throw Failure{"unknown printer '" + args.positional[0] + "'"};
      return false;
    });
  } else {
    throw UsageError{"unknown verb '" + verb + "'"};
  }

  return output;
}

} // namespace

int main(int argc, char **argv) {
  // Drops the program name.
  std::vector<std::string> args(argv + 1, argv + argc);
  // --help and --version are honoured anywhere on the line, even after a verb, and they win over
  // everything else.
  for (const auto &arg : args) {
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("vlTRSimSpool %s\n", VLTR_VERSION);
      return 0;
    }
  }
  // A switch before DIR is none of the verbs' options: show what there is.
  if (!args.empty() && args[0].size() > 1 && args[0][0] == '-') {
    // A lone "-" passes this test and is taken as DIR.
    std::fprintf(stderr, "vlTRSimSpool: unknown switch '%s'\n%s", args[0].c_str(), kUsage);
    return 2;
  }
  try {
    if (args.size() < 2)
      throw UsageError{"a directory and a verb are needed"};
    // Constructing the store does not create anything; only add-printer calls create.
    SimStore store(args[0]);
    std::string output = runVerb(store, args[1], {args.begin() + 2, args.end()});
    std::fputs(output.c_str(), stdout);
    return 0;
  } catch (const UsageError &error) {
    std::fprintf(stderr, "vlTRSimSpool: %s (see --help)\n", error.text.c_str());
    return 2;
  } catch (const Failure &error) {
    std::fprintf(stderr, "vlTRSimSpool: %s\n", error.text.c_str());
    return 1;
  }
}
