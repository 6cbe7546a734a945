#pragma once
// A corvane-cli command: runs on the event loop and returns the process exit code.
// Commands print results on standard output and errors (one clear line) on standard error.
// A usage error (std::invalid_argument) exits with status 2, any other failure with 1;
// `--help` or `-h` anywhere prints the command's usage on standard output instead of running it.

#include <QCoro/QCoroTask>
#include <QStringList>

#include <functional>

namespace corvane::cli {

struct Command {
    const char* name;     // first word on the command line, e.g. "pod"
    const char* summary;  // one line for the usage text
    const char* usage;    // the command's own usage text (`COMMAND --help`)
    std::function<QCoro::Task<int>(QStringList args)> run;  // args after the name
};

} // namespace corvane::cli
