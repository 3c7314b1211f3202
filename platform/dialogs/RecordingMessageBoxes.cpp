#include "platform/dialogs/RecordingMessageBoxes.h"

namespace platform {

void RecordingMessageBoxes::ShowMessage(const std::string& Text)
{
    Show(Kind::Message, Text);
}

void RecordingMessageBoxes::ShowError(const std::string& Message)
{
    Show(Kind::Error, Message);
}

void RecordingMessageBoxes::Show(Kind kind, const std::string& text)
{
    // Recorded when it opens, so that a box opened from inside WhileOpen
    // comes after the one it is nested in.
    shown_.push_back({kind, text});
    if (WhileOpen) {
        // A copy: WhileOpen may reassign itself (the next box, say) while it runs.
        const std::function<void(const std::string&)> whileOpen = WhileOpen;
        whileOpen(text);
    }
}

std::vector<std::string> RecordingMessageBoxes::Messages() const
{
    return TextsOf(Kind::Message);
}

std::vector<std::string> RecordingMessageBoxes::Errors() const
{
    return TextsOf(Kind::Error);
}

std::vector<std::string> RecordingMessageBoxes::TextsOf(Kind kind) const
{
    std::vector<std::string> texts;
    for (const Box& box : shown_)
        if (box.kind == kind)
            texts.push_back(box.text);
    return texts;
}

} // namespace platform
