// quarnel: list, create, extract and convert PAK archives.
//
// The jobs themselves live in jobs/; this is the command line around them.
// Only main reports: the usage text when the words do not fit, or the
// failure's text alone, and the exit status. A job's listing and its
// warnings go out through StdConsole while it runs.

#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "jobs/jobs.h"
#include "platform/process.h"

namespace {

namespace base = quarnel::base;
namespace platform = quarnel::platform;
namespace jobs = quarnel::jobs;
using base::Error;

// One bare message on standard error, in one write, ending in one line feed.
// The usage text, warnings and failures all go through here.
void message(std::string text) {
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  platform::writeStderr(text);
}

// The listing to standard output, warnings to standard error.
class StdConsole final : public jobs::Console {
 public:
  void listing(std::string_view text) override { platform::writeStdout(text); }
  void warning(std::string_view line) override { message(std::string(line)); }
};

using Args = std::vector<std::string>;

struct Command {
  std::string_view flag;
  // Exactly this many words must follow the switch.
  std::size_t words;
  Error (*run)(const Args& args, jobs::Console& console);
};

// The words after the switch, in order, as the job's paths. The program
// shows no progress.
constexpr Command commands[] = {
    {"-l", 1, [](const Args& a, jobs::Console& c) { return jobs::list(a[0], c); }},
    {"-c", 2, [](const Args& a, jobs::Console& c) { return jobs::create(a[0], a[1], c); }},
    {"-x", 2, [](const Args& a, jobs::Console& c) { return jobs::extract(a[0], a[1], c); }},
    {"-z", 2, [](const Args& a, jobs::Console& c) { return jobs::compress(a[0], a[1], c); }},
    {"-u", 2, [](const Args& a, jobs::Console& c) { return jobs::uncompress(a[0], a[1], c); }},
};

int usage(const std::string& programName) {
  message("Usage: " + programName + " <cmd> [args] (MAX FILES: " +
          std::to_string(jobs::maxMembers) + ")");
  message("  -l <pak>        | list pak contents");
  message("  -c <pak> <dir>  | create pak from dir");
  message("  -x <pak> <dir>  | extract pak into dir");
  message("  -z <pak> <pkz>  | convert pak to pkz");
  message("  -u <pkz> <pak>  | convert pkz to pak");
  return 1;
}

// The one fatal-error report: the failure's text alone.
int fatal(const Error& err) {
  message(err.message());
  return 1;
}

}  // namespace

// Chooses the command by its switch and checks its word count before it
// runs, so a usage error has touched nothing. Every allocation throws when
// memory runs out; here that becomes one failure like any other.
int main(int argc, char** argv) try {
  platform::prepareStreams();
  const std::vector<std::string> words = platform::commandLine(argc, argv);
  const std::string programName = words.empty() ? "quarnel" : words[0];
  if (words.size() < 2) return usage(programName);
  const std::string_view flag = words[1];
  for (const Command& c : commands) {
    if (flag != c.flag) continue;
    const Args args(words.begin() + 2, words.end());
    if (args.size() != c.words) return usage(programName);
    StdConsole console;
    if (Error err = c.run(args, console)) return fatal(err);
    return 0;
  }
  return usage(programName);
} catch (const std::bad_alloc&) {
  return fatal(jobs::outOfMemory());
}
