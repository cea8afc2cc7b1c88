#pragma once
// The command line's answers to the model's questions: every question is answered Yes (or OK)
// only when the user gave --yes, otherwise No (or Cancel); each question with its answer is a
// line of the log, since nobody saw it asked. Messages are kept for the command,
// which puts what matters into its one line on standard error. No file dialog can be answered
// without a person, so they are all cancelled. Long work runs on a thread of its own while the
// event loop keeps taking pulses; nobody is there to see its progress or to cancel it.

#include <string>
#include <vector>

#include "diagnostics/error_handler.h"
#include "platform/off_thread_work.h"
#include "port/user_interface.h"

namespace ergolux::cli {

class TCliUserInterface final : public IUserInterface {
public:
    explicit TCliUserInterface(bool yes) : yes_(yes) {}

    DialogResult Ask(const std::string& caption, const std::string& text, DialogButtons buttons, DialogIcon) override {
        questions_.push_back(caption + ": " + text);
        const DialogResult answer = Answer(buttons);
        ErrorHandler().LogInformation(rmLogOnly, "ergolux-cli",
                                      "Ask() " + OneLine(questions_.back()) + " Answer=" + AnswerName(answer));
        return answer;
    }

    void ShowMessage(const std::string& caption, const std::string& text, DialogIcon) override {
        messages_.push_back({caption, OneLine(text)});
    }

    FileDialogAnswer ChooseSaveFile(const FileDialogRequest&) override { return {}; }
    FileDialogAnswer ChooseOpenFile(const FileDialogRequest&) override { return {}; }

    bool RunLongWork(const LongWorkRequest&, const LongWork& work) override {
        return RunOffThread(work);
    }

    // The questions asked so far, "caption: text", for failure reasons.
    const std::vector<std::string>& Questions() const { return questions_; }
    struct Message {
        std::string caption;
        std::string text;  // on one line
    };
    // The messages shown so far: each reports something that went wrong.
    const std::vector<Message>& Messages() const { return messages_; }

    static std::string OneLine(std::string text) {
        for (char& c : text)
            if (c == '\r' || c == '\n') c = ' ';
        return text;
    }

private:
    DialogResult Answer(DialogButtons buttons) const {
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
    static const char* AnswerName(DialogResult answer) {
        switch (answer) {
            case DialogResult::Ok:
                return "OK";
            case DialogResult::Yes:
                return "Yes";
            case DialogResult::No:
                return "No";
            default:
                return "Cancel";
        }
    }

    bool yes_;
    std::vector<std::string> questions_;
    std::vector<Message> messages_;
};

}  // namespace ergolux::cli
