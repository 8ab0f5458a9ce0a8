#pragma once

#include <functional>

#include "update/update_ports.h"

namespace zendrik::update {

// Starts the new executable from a child process that waits for this one to end; `quit` ends the
// application (the Qt event loop, for instance).
class RestartProcess final : public Process {
  public:
    explicit RestartProcess(std::function<void()> quit) : quit_(std::move(quit)) {}
    bool startAfterExit(const std::filesystem::path& executable, std::chrono::milliseconds delay) override;
    void quit() override {
        if (quit_) quit_();
    }

  private:
    std::function<void()> quit_;
};

}  // namespace zendrik::update
