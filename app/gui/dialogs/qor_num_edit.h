#pragma once
// A single-line edit for numbers, also usable on a touch screen: it accepts only number
// characters, rewrites a decimal number in fixed form when it is confirmed (never under the
// caret while it is typed), shows input that is not
// yet confirmed on a different background, and reports the confirmation (Enter, or a double click
// that opens the on-screen keypad) with Confirmed().
//
//   edit->SetNumberFormat(TQor_NumEdit::nfFloat);
//   connect(edit, &TQor_NumEdit::Confirmed, this, [edit] { use(edit->AsFloat()); });
//
// Numbers use the application's decimal separator (FormatSettings); a typed "," or "." becomes it.

#include <QColor>
#include <QLineEdit>
#include <QString>

namespace ergolux {

class TQor_NumEdit : public QLineEdit {
    Q_OBJECT
public:
    enum TNumberFormat { nfInteger, nfFloat };

    explicit TQor_NumEdit(QWidget* parent = nullptr);

    bool KeepFocusAfterConfirm() const { return keepFocusAfterConfirm_; }
    void SetKeepFocusAfterConfirm(bool on) { keepFocusAfterConfirm_ = on; }
    // Significant digits and decimals of a rewritten decimal number (defaults 4 and 3).
    int Precision() const { return precision_; }
    void SetPrecision(int digits) { precision_ = digits; }
    int Digits() const { return digits_; }
    void SetDigits(int digits) { digits_ = digits; }
    QColor UnAppliedChangesColor() const { return unAppliedColor_; }
    void SetUnAppliedChangesColor(const QColor& colour);
    TNumberFormat NumberFormat() const { return numberFormat_; }
    void SetNumberFormat(TNumberFormat format) { numberFormat_ = format; }
    // The user has typed since the last confirmation.
    bool BeingModified() const { return beingModified_; }

    // The text as a number. On success the input counts as confirmed (normal background); text
    // that is no number reads as 0 and changes nothing.
    int AsInt();
    double AsFloat();
    // The same, telling whether the text was a number.
    bool TryInt(int& value);
    bool TryFloat(double& value);
    // The text; the input counts as confirmed.
    QString AsText();
    // Show a number: only while the user is not typing in the edit and it does not have the
    // focus. Switches the accepted characters to integers or decimals.
    void SetAsInt(int value);
    void SetAsFloat(double value);

    // The shortest text that reads back as value, with the application's decimal separator.
    static QString ShortestText(double value);
    // The number a text holds (application's decimal separator, no other characters); false when
    // it holds none.
    static bool ParseFloat(const QString& text, double& value);
    static bool ParseInt(const QString& text, int& value);

Q_SIGNALS:
    void Confirmed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void confirm();
    void startModifying();
    void endModifying();
    void filterText();
    void setBackground(const QColor& colour);
    // A decimal number in fixed form with Precision and Digits; other text as it is.
    QString FixedForm(const QString& text) const;

    bool keepFocusAfterConfirm_ = true;
    int precision_ = 4;
    int digits_ = 3;
    QColor unAppliedColor_{192, 192, 192};
    TNumberFormat numberFormat_ = nfInteger;
    bool beingModified_ = false;
    QColor normalColor_;
    QString textBeforeModifying_;
    QString lastFiltered_;
    bool rewriting_ = false;
};

}  // namespace ergolux
