#pragma once
// A corvane-cli command: runs on the event loop and returns the process exit code.
// Commands print results on standard output and errors (one clear line) on standard error.

#include <QCoro/QCoroTask>
#include <QStringList>

#include <functional>

namespace corvane::cli {

struct Command {
    const char* name;     // first word on the command line, e.g. "pod"
    const char* summary;  // one line for the usage text
    std::function<QCoro::Task<int>(QStringList args)> run;  // args after the name
};

} // namespace corvane::cli
