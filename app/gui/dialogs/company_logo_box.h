#pragma once
// The options dialog's "Company logo" group: the logo the report prints, with "Load logo" and
// "Delete logo". The logo is the model's (kept as a bitmap file's bytes in its settings); the box
// changes it at once and says so with LogoChanged, after which the dialog refills its controls.
// The picture file is chosen, and a file that is no picture refused, through the user interface.
//
// Main thread only.

#include <QGroupBox>
#include <QString>

class QLabel;
class QPushButton;

namespace ergolux {

class IUserInterface;
class TErgoluxModel;

class TCompanyLogoBox : public QGroupBox {
    Q_OBJECT
public:
    explicit TCompanyLogoBox(IUserInterface& ui, QWidget* parent = nullptr);

    void SetModel(TErgoluxModel* model) { model_ = model; }
    // Shows the model's logo ("(no logo)" without one); "Delete logo" only where there is one.
    void ShowLogo();
    // Makes a picture file the logo; false with the reason (file name and what failed) when it
    // is no picture, and the logo stays as it was.
    bool LoadLogo(const QString& fileName, QString& errorText);

    QLabel* imgCompanyLogo = nullptr;
    QPushButton* btnLogoLoad = nullptr;
    QPushButton* btnLogoDelete = nullptr;

Q_SIGNALS:
    // The model's logo was loaded or deleted.
    void LogoChanged();

private:
    void chooseLogo();

    IUserInterface& ui_;
    TErgoluxModel* model_ = nullptr;
};

}  // namespace ergolux
