#pragma once
// An IUserInterface that answers from a script and records every question, so tests can check
// what the user was asked and in which order.

#include <deque>
#include <string>
#include <vector>

#include "platform/off_thread_work.h"
#include "port/user_interface.h"

namespace ergolux::testing {

class ScriptedUserInterface : public IUserInterface {
public:
    struct Question {
        std::string caption;
        std::string text;
        DialogButtons buttons;
        DialogIcon icon;
    };

    std::deque<FileDialogAnswer> fileAnswers;  // an empty script cancels
    std::deque<DialogResult> answers;          // an empty script answers No
    std::vector<FileDialogRequest> fileRequests;
    std::vector<Question> questions;
    std::vector<Question> messages;

    DialogResult Ask(const std::string& caption, const std::string& text, DialogButtons buttons,
                     DialogIcon icon) override {
        questions.push_back({caption, text, buttons, icon});
        if (answers.empty()) return DialogResult::No;
        const DialogResult r = answers.front();
        answers.pop_front();
        return r;
    }
    void ShowMessage(const std::string& caption, const std::string& text, DialogIcon icon) override {
        messages.push_back({caption, text, DialogButtons::Ok, icon});
    }
    FileDialogAnswer ChooseSaveFile(const FileDialogRequest& request) override {
        fileRequests.push_back(request);
        if (fileAnswers.empty()) return {};
        const FileDialogAnswer a = fileAnswers.front();
        fileAnswers.pop_front();
        return a;
    }
    FileDialogAnswer ChooseOpenFile(const FileDialogRequest& request) override { return ChooseSaveFile(request); }
    bool RunLongWork(const LongWorkRequest&, const LongWork& work) override {
        return RunOffThread(work);
    }
};

}  // namespace ergolux::testing
