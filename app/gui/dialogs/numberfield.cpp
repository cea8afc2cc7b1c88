/*
 * Builds a fixed-size keypad dialog around one line edit and turns what is typed into a number
 * text. The digit, comma and sign buttons only change the edit's text; Enter, by button or key,
 * copies that text into entered_ and accepts. Execute clears entered_, runs the dialog and
 * converts entered_ to the program's separator and shortest form, falling back to the caller's
 * text. Each show clears the edit, so the keypad never starts from the current value.
 */
#include "gui/dialogs/numberfield.h"

#include <QFont>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>

#include "data/format_settings.h"
#include "gui/dialogs/qor_num_edit.h"

namespace ergolux {

namespace {
constexpr int kButtonSize = 60;
}

TNumberfield::TNumberfield(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(QStringLiteral("Input"));
    setObjectName(QStringLiteral("TNumberfield"));
    setFixedSize(203, 364);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setSpacing(2);
    edtValueAnzeige = new QLineEdit(this);
    edtValueAnzeige->setObjectName(QStringLiteral("edtValueAnzeige"));
    QFont font = edtValueAnzeige->font();
    font.setPixelSize(19);
    edtValueAnzeige->setFont(font);
    // The keyboard may type too: what the buttons can type and nothing else, and Enter confirms.
    edtValueAnzeige->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]*[.,]?[0-9]*")), edtValueAnzeige));
    connect(edtValueAnzeige, &QLineEdit::returnPressed, this, [this] { btnEnterClick(); });
    grid->addWidget(edtValueAnzeige, 0, 0, 1, 3);

    auto button = [this](const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setFixedSize(kButtonSize, kButtonSize);
        b->setAutoDefault(false);
        // No focus and no auto-default: a click leaves focus in the edit, and no button becomes
        // the default that the Enter key would press instead of returnPressed.
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    static const char* const kDigitRows[3][3] = {{"7", "8", "9"}, {"4", "5", "6"}, {"1", "2", "3"}};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            const QString caption = QString::fromLatin1(kDigitRows[r][c]);
            QPushButton* b = button(caption);
            connect(b, &QPushButton::clicked, this, [this, caption] { ZahlButtonClick(caption); });
            grid->addWidget(b, r + 1, c);
        }
    }
    for (const char* caption : {"0", ","}) {
        const QString text = QString::fromLatin1(caption);
        QPushButton* b = button(text);
        connect(b, &QPushButton::clicked, this, [this, text] { ZahlButtonClick(text); });
        grid->addWidget(b, 4, text == QLatin1String("0") ? 0 : 1);
    }
    QPushButton* plusMinus = button(QStringLiteral("+/-"));
    connect(plusMinus, &QPushButton::clicked, this, [this] { btnPlusMinusClick(); });
    grid->addWidget(plusMinus, 4, 2);

    auto* enter = new QPushButton(QStringLiteral("Enter"), this);
    // Spans two columns: 2 × 60 plus the 2-pixel spacing gives 122 pixels, flush with the buttons
    // above.
    enter->setFixedSize(2 * kButtonSize + grid->spacing(), kButtonSize);
    enter->setAutoDefault(false);
    enter->setFocusPolicy(Qt::NoFocus);
    connect(enter, &QPushButton::clicked, this, [this] { btnEnterClick(); });
    grid->addWidget(enter, 5, 0, 1, 2);
    QPushButton* del = button(QStringLiteral("Del"));
    connect(del, &QPushButton::clicked, this, [this] { btnDeleteClick(); });
    grid->addWidget(del, 5, 2);
}

void TNumberfield::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centred on the screen; the current value is not shown.
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    edtValueAnzeige->clear();
    edtValueAnzeige->setFocus();
}

void TNumberfield::ZahlButtonClick(const QString& caption) {
    edtValueAnzeige->setText(edtValueAnzeige->text() + caption);
}

void TNumberfield::btnDeleteClick() {
    QString t = edtValueAnzeige->text();
    t.chop(1);
    edtValueAnzeige->setText(t);
}

void TNumberfield::btnPlusMinusClick() {
    QString t = edtValueAnzeige->text();
    // Toggles the sign: "12" becomes "-12" and "-12" becomes "12".
    if (!t.startsWith(QLatin1Char('-')))
        t.prepend(QLatin1Char('-'));
    else
        t.remove(0, 1);
    edtValueAnzeige->setText(t);
}

void TNumberfield::btnEnterClick() {
    entered_ = edtValueAnzeige->text();
    accept();
}

QString TNumberfield::Execute(const QString& text) {
    entered_.clear();
    // Closing by the title bar, or pressing Enter on an empty edit, returns the caller's text
    // unchanged.
    if (exec() != QDialog::Accepted || entered_.isEmpty()) return text;
    const QChar sep = QChar::fromLatin1(FormatSettings::DecimalSeparator());
    QString typed = entered_;
    // Only the other separator is replaced: with '.' as separator "3,5" becomes "3.5", and with
    // ',' it is "3.5" that becomes "3,5".
    typed.replace(sep == QLatin1Char('.') ? QLatin1Char(',') : QLatin1Char('.'), sep);
    double value = 0;
    if (!TQor_NumEdit::ParseFloat(typed, value)) return text;
    return TQor_NumEdit::ShortestText(value);
}

}  // namespace ergolux
