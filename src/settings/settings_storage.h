#pragma once

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace zendrik {

// Where Settings keeps its values: a JSON object of key -> value for the app's own domain, plus
// read-only access to other domains (the old identifier's preferences).
class SettingsStorage {
  public:
    virtual ~SettingsStorage() = default;

    // The stored values of the app's domain; an empty object when nothing is stored yet.
    virtual nlohmann::json load() = 0;
    // Replaces every stored value of the app's domain with `values` (an object). Answers false
    // when the values could not be stored; the failure has been logged.
    virtual bool save(const nlohmann::json& values) = 0;
    // The values of another domain, read only; an empty object when it is missing or unreadable.
    virtual nlohmann::json loadDomain(std::string_view domain) = 0;
};

// Keeps the values in memory only: for tests and for modes that must not touch the user's file.
class MemorySettingsStorage final : public SettingsStorage {
  public:
    nlohmann::json load() override {
        std::lock_guard lock(mutex_);
        return stored_;
    }
    bool save(const nlohmann::json& values) override {
        std::lock_guard lock(mutex_);
        if (failSaves_) return false;
        stored_ = values;
        ++saves_;
        return true;
    }
    nlohmann::json loadDomain(std::string_view domain) override {
        std::lock_guard lock(mutex_);
        auto it = domains_.find(std::string(domain));
        return it == domains_.end() ? nlohmann::json::object() : it->second;
    }

    // Test helpers.
    void setStored(nlohmann::json values) {
        std::lock_guard lock(mutex_);
        stored_ = std::move(values);
    }
    nlohmann::json stored() const {
        std::lock_guard lock(mutex_);
        return stored_;
    }
    void setDomain(std::string domain, nlohmann::json values) {
        std::lock_guard lock(mutex_);
        domains_[std::move(domain)] = std::move(values);
    }
    void setFailSaves(bool fail) {
        std::lock_guard lock(mutex_);
        failSaves_ = fail;
    }
    int saves() const {
        std::lock_guard lock(mutex_);
        return saves_;
    }

  private:
    mutable std::mutex mutex_;
    nlohmann::json stored_ = nlohmann::json::object();
    std::map<std::string, nlohmann::json> domains_;
    bool failSaves_ = false;
    int saves_ = 0;
};

}  // namespace zendrik
