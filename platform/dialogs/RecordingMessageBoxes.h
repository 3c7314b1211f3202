#pragma once

#include "platform/dialogs/MessageBoxes.h"

#include <functional>
#include <string>
#include <vector>

namespace platform {

// Message boxes for tests: nothing is shown, every box is recorded in the
// order it was opened, and WhileOpen runs while the box is "open", so that a
// test can do what would happen meanwhile (advance the virtual clock, move a
// virtual stick, open another box); the box closes when WhileOpen returns.
class RecordingMessageBoxes : public MessageBoxes {
public:
    enum class Kind { Message, Error };

    struct Box {
        Kind kind = Kind::Message;
        std::string text;
        bool operator==(const Box&) const = default;
    };

    void ShowMessage(const std::string& Text) override;
    void ShowError(const std::string& Message) override;

    // Every box opened so far, messages and errors alike.
    const std::vector<Box>& Shown() const { return shown_; }
    // The texts of one kind only, in order.
    std::vector<std::string> Messages() const;
    std::vector<std::string> Errors() const;
    void Clear() { shown_.clear(); }

    // Runs while each box is open, with the box's text; unassigned, a box
    // closes at once.
    std::function<void(const std::string& Text)> WhileOpen;

private:
    void Show(Kind kind, const std::string& text);
    std::vector<std::string> TextsOf(Kind kind) const;

    std::vector<Box> shown_;
};

} // namespace platform
