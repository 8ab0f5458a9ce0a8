#pragma once

#include <string>
#include <vector>

// Entry points of the command-line modes of the zendrik executable. Each returns the process's
// exit status; arguments are those after the switch.
namespace zendrik::cli {

using Args = std::vector<std::string>;

// Started by a browser as its native-messaging host (an argument beginning "chrome-extension://").
bool isBridgeInvocation(const Args& allArguments);
int runBridgeHost(const Args& allArguments);

// --find QUERY [--lines FILE] [options]: searches lines read from a file, or the live screen.
int find(const Args& args);
// --find QUERY without --lines: one scan of every display, then the matches.
int findLive(const Args& args);
// --ocr IMAGE [options]: recognises the text of an image file.
int ocr(const Args& args);
// --bridge-search QUERY: asks the running browsers' extension for matching tabs.
int bridgeSearch(const Args& args);

}  // namespace zendrik::cli
