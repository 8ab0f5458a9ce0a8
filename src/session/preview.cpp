// The preview under the bar: whether the area holds it, and what it shows for the chosen entry or
// the current match. The preview's sources fetch pictures and tab details off the main thread.

#include "session/search_controller.h"

namespace zendrik {

void SearchController::makePreview() {
    PreviewSources::Ports ports{p_.scheduler, p_.otherWindows, p_.browser};
    if (p_.otherWindows) {
        OtherWindows& others = *p_.otherWindows;  // lives as long as the application
        ports.windowList = [&others] { return others.windowList(); };
    }
    ports.ownPid = p_.apps.ownPid();
    if (p_.icons) {
        ports.icons.application = [this](std::int64_t pid, std::uint32_t windowID) {
            return applicationIcon(pid, windowID);
        };
        // Loaded by the list's first build, which comes before any preview.
        ports.icons.browser = [this] { return list_.browserIcon; };
    }
    preview_ = std::make_unique<PreviewSources>(std::move(ports));
    preview_->setView(p_.preview);
}

bool SearchController::previewWanted() const {
    if (!settings_.showLoupe() || trimmedQuery().empty()) return false;
    return !matches_.empty() || !coveredMatches_.empty() || !offscreenMatches_.empty() ||
           !chromeTabs_.empty();
}

void SearchController::updatePreview() {
    if (previewWanted() != previewShown_) layoutResults();
    if (!previewShown_) {
        // Off, or nothing to show: nothing waits to be fetched either.
        if (preview_->showing() || preview_->hasPendingFetch() || !preview_->previewKey().empty())
            preview_->clear();
        return;
    }

    const PreviewQuery query{p_.bar.text(), settings_.matchOptions<MatchOptions>()};
    auto previewPayload = [&](const Payload& payload) {
        if (const auto* tab = std::get_if<BrowserTab>(&payload))
            preview_->previewTab(*tab, query);
        else if (const auto* window = std::get_if<WindowResult>(&payload))
            preview_->previewWindow(window->match, window->covered, query);
    };

    const std::vector<ListItem>& items = list_.items;
    const std::optional<int> row = list_.selectedRow;
    if (row && *row >= 0 && static_cast<std::size_t>(*row) < items.size()) {
        const ListItem& item = items[static_cast<std::size_t>(*row)];
        if (!std::holds_alternative<std::monostate>(item.payload)) {
            previewPayload(item.payload);
            return;
        }
        if (item.kind.is == ItemKind::Case::more) return;  // the previous preview stays
    } else if (current_ >= matchCount()) {
        for (const ListItem& item : items) {
            if (!std::holds_alternative<std::monostate>(item.payload)) {
                previewPayload(item.payload);
                return;
            }
        }
    }

    if (current_ < matchCount()) {
        const Match& m = matches_[static_cast<std::size_t>(current_)];
        const auto image = lastImages_.find(m.screen);
        const ScreenInfo* screen = screenWithIndex(m.screen);
        // Without a capture of its display the preview stays as it is until one arrives.
        if (image != lastImages_.end() && image->second && screen)
            preview_->showScreenMatch(image->second, *screen, m.boxes);
        return;
    }
    preview_->clear();
}

void SearchController::resetPreviewCache() {
    preview_->reset();
}

void SearchController::toggleLoupe() {
    // At once, not only when the settings' observer runs.
    settings_.setShowLoupe(!settings_.showLoupe());
    if (isActive_) updatePreview();
}

}  // namespace zendrik
