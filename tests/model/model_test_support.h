#pragma once
// What the model tests share: private data folders, a Qt application, scripted answers for the
// model's questions, and polling waits that hold on a loaded machine.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "model/sound.h"
#include "platform/off_thread_work.h"
#include "port/user_interface.h"
#include "support/test_environment.h"

namespace ergolux::test {

inline QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "model_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// The process's address space (VmSize) in bytes, 0 when unknown.
inline std::size_t AddressSpaceBytes() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
    return 0;
}

struct Question {
    std::string caption, text;
    DialogButtons buttons;
};

// Answers from a script, in order; records every question and message. While a question is
// open, the hook (when set) runs as a modal dialog's event loop would.
class TScriptedUserInterface final : public IUserInterface {
public:
    std::deque<DialogResult> answers;
    std::vector<Question> questions;
    std::vector<std::string> messages;
    std::vector<std::string> messageCaptions;
    std::vector<DialogIcon> messageIcons;
    std::deque<FileDialogAnswer> saveAnswers;
    std::vector<FileDialogRequest> saveRequests;
    std::function<void()> whileAsking;
    std::vector<std::string> longWork;  // the actions of the long work run, in order

    DialogResult Ask(const std::string& caption, const std::string& text, DialogButtons buttons, DialogIcon) override {
        questions.push_back({caption, text, buttons});
        if (whileAsking) whileAsking();
        if (answers.empty()) return DialogResult::Cancel;
        const DialogResult r = answers.front();
        answers.pop_front();
        return r;
    }
    void ShowMessage(const std::string& caption, const std::string& text, DialogIcon icon) override {
        messages.push_back(text);
        messageCaptions.push_back(caption);
        messageIcons.push_back(icon);
    }
    FileDialogAnswer ChooseSaveFile(const FileDialogRequest& request) override {
        saveRequests.push_back(request);
        if (saveAnswers.empty()) return {};
        FileDialogAnswer a = saveAnswers.front();
        saveAnswers.pop_front();
        return a;
    }
    FileDialogAnswer ChooseOpenFile(const FileDialogRequest&) override { return {}; }
    // Off the main thread with the event loop turning, as a window's progress would run it.
    bool RunLongWork(const LongWorkRequest& request, const LongWork& work) override {
        longWork.push_back(request.action);
        return RunOffThread(work);
    }
};

class TCountingSound final : public ISound {
public:
    explicit TCountingSound(int& plays) : plays_(plays) {}
    void PlayStopMelody() override { ++plays_; }

private:
    int& plays_;
};

}  // namespace ergolux::test
