#pragma once

#include <string>
#include <vector>

#include "diagnostics/command_line.h"
#include "text/matcher.h"

// Entry points of the command-line modes of the zendrik executable. Each returns the process's
// exit status.
namespace zendrik::cli {

using Args = std::vector<std::string>;

// Started by a browser as its native-messaging host (an argument beginning "chrome-extension://").
bool isBridgeInvocation(const Args& allArguments);
int runBridgeHost(const Args& allArguments);

// What `--find QUERY [--word-start] [--case-sensitive] [--no-fuzzy]` asks for.
struct FindRequest {
    std::string query;
    MatchOptions options;
    bool fuzzy = true;
};
FindRequest findRequest(const Invocation& invocation);

// --find QUERY --lines FILE: searches the lines of a scan file. Exit status as grep: 0 matched,
// 1 nothing matched, 2 error.
int findInFile(const Invocation& invocation);
// --ocr IMAGE [--scale S] [--detailed]: recognises the text of an image file.
int ocr(const Invocation& invocation);
// --bridge-search QUERY...: asks the running browsers' extension for matching tabs.
int bridgeSearch(const Args& queries);

}  // namespace zendrik::cli
