#include "app/switches.h"
#include "diagnostics/commands.h"

int main(int argc, char** argv) {
    // A browser starting us as its native-messaging host gets only the host, nothing else.
    const zendrik::cli::Args all(argv, argv + argc);
    if (zendrik::cli::isBridgeInvocation(all)) return zendrik::cli::runBridgeHost(all);
    return zendrik::app::runCommandLine(argc, argv);
}
