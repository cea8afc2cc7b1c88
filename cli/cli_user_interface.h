#pragma once
// The command line's answers to the model's questions: every question is answered Yes (or OK)
// only when the user gave --yes, otherwise No (or Cancel); messages go to standard error. No
// file dialog can be answered without a person, so they are all cancelled.

#include <iostream>
#include <string>
#include <vector>

#include "port/user_interface.h"

namespace ergolux::cli {

class TCliUserInterface final : public IUserInterface {
public:
    explicit TCliUserInterface(bool yes) : yes_(yes) {}

    DialogResult Ask(const std::string& caption, const std::string& text, DialogButtons buttons, DialogIcon) override {
        questions_.push_back(caption + ": " + text);
        switch (buttons) {
            case DialogButtons::Ok:
                return DialogResult::Ok;
            case DialogButtons::OkCancel:
                return yes_ ? DialogResult::Ok : DialogResult::Cancel;
            case DialogButtons::YesNo:
                return yes_ ? DialogResult::Yes : DialogResult::No;
            case DialogButtons::YesNoCancel:
                return yes_ ? DialogResult::Yes : DialogResult::Cancel;
        }
        return DialogResult::Cancel;
    }

    void ShowMessage(const std::string& caption, const std::string& text, DialogIcon) override {
        messages_.push_back(caption + ": " + OneLine(text));
        std::cerr << "ergolux-cli: " << messages_.back() << "\n";
    }

    FileDialogAnswer ChooseSaveFile(const FileDialogRequest&) override { return {}; }
    FileDialogAnswer ChooseOpenFile(const FileDialogRequest&) override { return {}; }

    // The questions asked so far, "caption: text", for failure reasons.
    const std::vector<std::string>& Questions() const { return questions_; }
    // The messages shown so far, "caption: text": every one reports something that went wrong,
    // so a command that showed one must not end as a success.
    const std::vector<std::string>& Messages() const { return messages_; }

    static std::string OneLine(std::string text) {
        for (char& c : text)
            if (c == '\r' || c == '\n') c = ' ';
        return text;
    }

private:
    bool yes_;
    std::vector<std::string> questions_;
    std::vector<std::string> messages_;
};

}  // namespace ergolux::cli
