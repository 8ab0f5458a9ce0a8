/*
 * Stands in for a live accessibility connection with a tree the test builds by hand through node()
 * and add() and hangs under a process id in `apps`. Queries cast the opaque element back to its
 * FakeNode, record themselves and answer from its attributes and children, so a test can check the
 * answers as well as the calls made to get them. Time is a plain number moved by call costs and
 * sleeps, not by the real clock, which keeps timing tests exact.
 */
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "screen/ax_text_tree.h"

namespace zendrik::testing {

// One scripted element. Attributes not set read as AXError.
struct FakeNode : AXElement {
    std::string name;  // for the call log only
    // The transparent comparator lets find() take a string_view without building a string first.
    std::map<std::string, AXValue, std::less<>> attrs;
    // Serves as the answer to both "AXChildren" and, unless that attribute is scripted,
    // "AXWindows".
    std::vector<std::shared_ptr<FakeNode>> children;
    // Answer of "AXBoundsForRange"; AXError when unset.
    std::function<AXValue(AXRange)> bounds;
    // How the six-attribute read misbehaves: 0 normal, 1 fails, 2 returns one entry too few.
    int brokenBatch = 0;
    bool settable = true;  // whether setAttribute succeeds
};
using FakeNodePtr = std::shared_ptr<FakeNode>;

// A value or title left at its default is stored as AXError, which reads the same as an attribute
// that was never set.
inline FakeNodePtr node(std::string name, std::string role, Rect frameTopLeft, AXValue value = AXError{},
                        AXValue title = AXError{}) {
    auto n = std::make_shared<FakeNode>();
    n->name = std::move(name);
    n->attrs["AXRole"] = std::move(role);
    n->attrs["AXValue"] = std::move(value);
    n->attrs["AXTitle"] = std::move(title);
    n->attrs["AXPosition"] = frameTopLeft.origin();
    n->attrs["AXSize"] = frameTopLeft.size();
    return n;
}

// Returns the child, so a test can keep it or add further nodes below it.
inline FakeNodePtr add(const FakeNodePtr& parent, FakeNodePtr child) {
    parent->children.push_back(child);
    return child;
}

// A scripted accessibility tree in virtual time: every call is logged and advances the clock by
// `callCost` seconds.
class FakeAXTree : public AXTree {
  public:
    bool trusted = true;
    std::map<int, FakeNodePtr> apps;
    double clock = 100;
    // With 0.5 here, three logged calls move the clock from 100 to 101.5.
    double callCost = 0;
    std::vector<std::string> calls;
    std::vector<double> sleeps;
    std::vector<AXRange> boundsRequests;
    // Stays at -1 until setMessagingTimeout() is called.
    double timeout = -1;

    bool isTrusted() override {
        // Recorded without log(), so this question costs no virtual time.
        calls.push_back("isTrusted");
        return trusted;
    }
    AXElementPtr application(int pid) override {
        log("application");
        auto it = apps.find(pid);
        return it == apps.end() ? nullptr : it->second;
    }
    void setMessagingTimeout(const AXElementPtr&, double seconds) override {
        log("timeout");
        timeout = seconds;
    }
    AXValue attribute(const AXElementPtr& e, std::string_view name) override {
        const FakeNode& n = as(e);
        log("get " + std::string(name) + " " + n.name);
        return read(n, name);
    }
    std::optional<std::vector<AXValue>> attributes(const AXElementPtr& e,
                                                   const std::vector<std::string>& names) override {
        const FakeNode& n = as(e);
        // A batch is logged and charged once, however many names it asks for, because read()
        // itself does not log.
        log("batch " + n.name);
        if (n.brokenBatch == 1) return std::nullopt;
        std::vector<AXValue> out;
        for (const std::string& name : names) out.push_back(read(n, name));
        if (n.brokenBatch == 2) out.pop_back();
        return out;
    }
    AXValue parameterizedAttribute(const AXElementPtr& e, std::string_view name, const AXValue& p) override {
        const FakeNode& n = as(e);
        log("param " + std::string(name) + " " + n.name);
        const AXRange* r = std::get_if<AXRange>(&p);
        // A parameter of another kind is still logged and charged, but leaves no entry in
        // boundsRequests.
        if (!r) return AXError{};
        boundsRequests.push_back(*r);
        return n.bounds ? n.bounds(*r) : AXValue{AXError{}};
    }
    bool setAttribute(const AXElementPtr& e, std::string_view name, const AXValue& v) override {
        auto& n = const_cast<FakeNode&>(as(e));
        log("set " + std::string(name) + " " + n.name);
        // A refused write has already been logged and charged; the attribute keeps its old value.
        if (!n.settable) return false;
        n.attrs[std::string(name)] = v;
        return true;
    }
    double now() override { return clock; }
    void sleep(double seconds) override {
        sleeps.push_back(seconds);
        clock += seconds;
    }

    // Matches only at the start of an entry: "get " counts each single read, "get AXRole" just
    // those of the role.
    int count(const std::string& prefix) const {
        int k = 0;
        for (const auto& c : calls)
            if (c.rfind(prefix, 0) == 0) ++k;
        return k;
    }

  private:
    // The cast is unchecked, so the element must be a non-null FakeNode.
    static const FakeNode& as(const AXElementPtr& e) { return static_cast<const FakeNode&>(*e); }
    void log(std::string c) {
        calls.push_back(std::move(c));
        clock += callCost;
    }
    static AXValue read(const FakeNode& n, std::string_view name) {
        if (name == "AXChildren" || name == "AXWindows") {
            // A scripted "AXWindows" wins over the children, so a test can make it fail or differ;
            // "AXChildren" ignores `attrs`.
            if (name == "AXWindows" && n.attrs.count("AXWindows")) return n.attrs.find(name)->second;
            std::vector<AXElementPtr> kids(n.children.begin(), n.children.end());
            return kids;
        }
        auto it = n.attrs.find(name);
        return it == n.attrs.end() ? AXValue{AXError{}} : it->second;
    }
};

}  // namespace zendrik::testing
