#pragma once
// "Info about Ergolux software": the program's title, notice and contact lines, its version and
// build date, the connected meter's identity, the meter's shot counters by energy class and the
// live resource lines of the process. Its context menu copies all of it to the clipboard as
// plain text. It stays on top of the main window and is closed by the user.
//
// The shot counters follow the meter's counter reports also while the window is hidden; the meter
// lines are read when it is shown; the resource lines are written by the resource monitor while
// it is shown (SetResourceText) and taken into the memo once a second.
//
// Main thread only.

#include <QDialog>
#include <QTimer>

#include <cstdint>

class QLabel;
class QMenu;
class QPlainTextEdit;

namespace ergolux {

class TErgoluxModel;
class TSorvikDevice;

class TSplashScreenErgoluxForm : public QDialog {
    Q_OBJECT
public:
    explicit TSplashScreenErgoluxForm(QWidget* parent = nullptr);
    ~TSplashScreenErgoluxForm() override;

    // Connects the window to the model (the shot counters follow the meter from now on); null
    // lets go of it (before the model is freed).
    void SetModel(TErgoluxModel* model);

    // The resource lines, joined by "§"; shown at the next tick of the resource timer.
    void SetResourceText(const QString& text) { resourceText_ = text; }
    const QString& ResourceText() const { return resourceText_; }

    // Refills the shot-counter memo from the meter's counters (the binding's counter callback).
    void UpdateShotCounter(TSorvikDevice& device);
    // New text for a memo that keeps where the user scrolled to (the counters change every second).
    static void SetMemoText(QPlainTextEdit* memo, const QString& text);
    // The counter memo's five lines for four class counters and a type byte (2: the larger model).
    static QStringList ShotCounterLines(const std::uint32_t (&counts)[4], std::uint8_t typeByte);
    // The meter memo's lines for the connected meter (or "not connected").
    QStringList MeterLines() const;
    // Everything the window shows, as the clipboard gets it.
    QString ClipboardText() const;
    void mnuCopyToClipboardClick();

    // Unsigned, right-aligned in width (1..16) and padded with zeros: (7, 2) -> "07".
    static QString FormatZeroPadded(unsigned value, int width);
    // Whole numbers with the program's thousands separator (a blank): 10000 -> "10 000".
    static QString GroupedCount(std::uint64_t value);

    QLabel* lblTitle = nullptr;
    QLabel* lblNotice = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblBuildDate = nullptr;
    QPlainTextEdit* mmoAddress = nullptr;
    QPlainTextEdit* mmoKIV = nullptr;
    QPlainTextEdit* mmoShotCounter = nullptr;
    QPlainTextEdit* mmoResources = nullptr;
    QMenu* pmSplash = nullptr;
    QTimer tmrResource;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void FormShow();
    void tmrResourceHandler();

    TErgoluxModel* model_ = nullptr;
    QString resourceText_;
};

}  // namespace ergolux
