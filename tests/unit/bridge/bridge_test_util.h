#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace zendrik::test {

// A private temporary folder, removed with everything in it.
struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/zendrik-bridge-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// Points the bridge folder at a fresh private folder for the life of the value.
struct BridgeEnv {
    TempDir runtime;
    BridgeEnv() { ::setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1); }
    std::string dir() const { return runtime.path + "/zendrik"; }
};

}  // namespace zendrik::test
