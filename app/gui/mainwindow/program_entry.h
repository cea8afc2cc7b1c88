#pragma once
// The program's start, after Qt has its application object: the command line, the one instance
// per user (a later start hands its files over and ends), the main window with its model, the
// event loop.
//
// Exit codes: 0 after a normal end or a hand-over the running instance confirmed; 1 when another
// instance runs and nothing could be handed over, or the model could not be created (driver
// library missing); 2 for a command-line error.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace ergolux {

class IUserInterface;
class TErgoluxModel;
class TMeasurementPreload;

struct TProgramEnvironment {
    // Where messages go (also those before the window exists); null: message boxes.
    IUserInterface* ui = nullptr;
    // Folder of the instance lock and socket; empty: the user's runtime folder.
    QString instanceFolder;
    // Creates the model; null: the real one.
    std::function<std::unique_ptr<TErgoluxModel>(IUserInterface& ui)> createModel;
    // Reading of the files begun before Qt started (not owned); null: begun here.
    TMeasurementPreload* preload = nullptr;
};

// arguments: without the program's name, Qt's own options already taken out.
int ProgramEntry(const QStringList& arguments, const TProgramEnvironment& environment = {});

// Call right after creating the QApplication, which has set the C library to the user's locale:
// the headless code reads and writes numbers with the C library's functions and needs the
// decimal point ("C" for LC_NUMERIC), and the application's own number format starts with ".".
void AdoptNumberFormat();

}  // namespace ergolux
