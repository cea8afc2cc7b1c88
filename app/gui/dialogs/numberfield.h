#pragma once
// The on-screen keypad ("Input") that a double click in a number edit opens, for touch screens:
// digits, the decimal comma, sign, delete and Enter. It starts empty; Enter returns what was
// typed when it is a number.

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

namespace ergolux {

class TNumberfield : public QDialog {
    Q_OBJECT
public:
    explicit TNumberfield(QWidget* parent = nullptr);

    // Shows the keypad modally. Returns the number typed (shortest form, the application's
    // decimal separator) when the keypad was closed with Enter and the text is a number;
    // otherwise text unchanged.
    QString Execute(const QString& text);

    QLineEdit* edtValueAnzeige = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ZahlButtonClick(const QString& caption);
    void btnDeleteClick();
    void btnPlusMinusClick();
    void btnEnterClick();

    QString entered_;
};

}  // namespace ergolux
