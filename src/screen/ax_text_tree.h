#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "base/geometry.h"

namespace zendrik {

// One element of another application's accessibility tree. Only the adapter that made it knows
// what is inside; the reader passes it back to the same adapter.
class AXElement {
  public:
    virtual ~AXElement() = default;
};
using AXElementPtr = std::shared_ptr<const AXElement>;

// A character range of an element's text in UTF-16 code units.
struct AXRange {
    long location = 0;
    long length = 0;
    friend bool operator==(const AXRange&, const AXRange&) = default;
};

// Marks an attribute that could not be read (missing, failed, timed out).
struct AXError {
    friend bool operator==(const AXError&, const AXError&) = default;
};

// An attribute value. Points, sizes and rectangles are in top-left global coordinates.
using AXValue = std::variant<AXError, std::string, bool, Point, Size, Rect, AXRange, AXElementPtr,
                             std::vector<AXElementPtr>>;

// The accessibility tree of the running applications, as the text reader needs it. Attribute and
// role names are the reader's own vocabulary ("AXRole", "AXStaticText", ...); an adapter maps them
// to what its platform offers. Every call may block on another process; adapters bound each call
// by the messaging time-out set on the application element.
class AXTree {
  public:
    virtual ~AXTree() = default;

    // Whether this process may read other applications' trees at all.
    virtual bool isTrusted() = 0;
    // The application element of a process, or null when the process exposes none.
    virtual AXElementPtr application(int pid) = 0;
    // Bounds every later call on this application and its elements.
    virtual void setMessagingTimeout(const AXElementPtr& app, double seconds) = 0;

    virtual AXValue attribute(const AXElementPtr& element, std::string_view name) = 0;
    // Several attributes in one request: one entry per name, or nothing when the request failed.
    virtual std::optional<std::vector<AXValue>> attributes(const AXElementPtr& element,
                                                           const std::vector<std::string>& names) = 0;
    virtual AXValue parameterizedAttribute(const AXElementPtr& element, std::string_view name,
                                           const AXValue& parameter) = 0;
    // Whether the value was set.
    virtual bool setAttribute(const AXElementPtr& element, std::string_view name, const AXValue& value) = 0;

    // Monotonic seconds and waiting, so that tests can run the reader in virtual time.
    virtual double now() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    virtual void sleep(double seconds) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
};

using AXTreePtr = std::shared_ptr<AXTree>;

}  // namespace zendrik
