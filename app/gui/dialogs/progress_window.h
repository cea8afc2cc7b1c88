#pragma once
// "Progress": the small window shown while a measurement file is read or written, or folders are
// searched. It only shows: the work itself runs elsewhere (TFileWork), and the window cannot be
// closed by the user, since the work cannot be interrupted halfway.

#include <QDialog>

class QLabel;
class QProgressBar;

namespace ergolux {

class TProgress_window : public QDialog {
    Q_OBJECT
public:
    explicit TProgress_window(QWidget* parent = nullptr);

    // What is done to which file ("Opening: run1.kiv").
    void SetAction(const QString& text);
    // The current step ("decompressing ").
    void SetStep(const QString& text);
    // 0..100; the bar and "n%".
    void SetProgress(int percent);
    // A bar that runs without a percentage (a search of unknown length).
    void SetMarquee(bool on);

    QLabel* Label1 = nullptr;
    QLabel* AktuelleAktionLabel = nullptr;
    QProgressBar* JvProgressBar1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* ProgressLabel = nullptr;

    // Closes the window for good (the only way it closes).
    void Finish();

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool finished_ = false;
};

}  // namespace ergolux
