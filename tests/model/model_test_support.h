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
#include "port/user_interface.h"

namespace ergolux::test {

// Points every folder the program uses at a fresh private folder; call before the first use of
// SystemInfo() or ErrorHandler() in the process.
inline std::filesystem::path PrivateFolders() {
    static const std::filesystem::path root = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "ergolux-model-XXXXXX").string();
        const char* made = ::mkdtemp(tmpl.data());
        std::filesystem::path r = made ? made : tmpl;
        ::setenv("XDG_DATA_HOME", (r / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (r / "config").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (r / "xdg").c_str(), 1);
        ::setenv("TMPDIR", (r / "tmp").c_str(), 1);
        std::filesystem::create_directories(r / "tmp");
        return r;
    }();
    return root;
}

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

// Processes events until pred holds; false after the timeout (generous: the machine is shared).
inline bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 30000) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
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
};

class TCountingSound final : public ISound {
public:
    explicit TCountingSound(int& plays) : plays_(plays) {}
    void PlayStopMelody() override { ++plays_; }

private:
    int& plays_;
};

}  // namespace ergolux::test
