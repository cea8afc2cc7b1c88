/*
 * A QLineEdit for numbers. Every text change, whether typed or set by code, runs filterText. That
 * function drops characters that are not part of a number, turns either "," or "." into the
 * application's separator, and, except while the user is typing, rewrites decimals in fixed form.
 * The first key press marks the edit as being modified and tints its background. Enter or a double
 * click confirms the input and emits Confirmed. Escape restores the text from before the typing.
 * Reading the value with AsInt, TryFloat, AsText and the like ends the modified state. The SetAs
 * setters write only while the user is neither typing nor focused in the edit.
 */
#include "gui/dialogs/qor_num_edit.h"

#include <QKeyEvent>

#include <charconv>
#include <cstdio>
#include <string>

#include "data/ergolux_value_converter.h"
#include "data/format_settings.h"
#include "gui/dialogs/numberfield.h"

namespace ergolux {

namespace {

QChar Separator() { return QChar::fromLatin1(FormatSettings::DecimalSeparator()); }

// Modifier keys alone (Shift for a "+", say) do not count as typing, so they do not tint the
// background.
bool IsModifierOnly(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_AltGr || key == Qt::Key_CapsLock;
}

// Only upper-case 'E' is kept for an exponent. Both separators pass here and are unified later in
// filterText.
bool Accepted(QChar c, bool decimals) {
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) return true;
    if (c == QLatin1Char('-') || c == QLatin1Char('+') || c == QLatin1Char('E')) return true;
    return decimals && (c == QLatin1Char(',') || c == QLatin1Char('.'));
}

}  // namespace

TQor_NumEdit::TQor_NumEdit(QWidget* parent) : QLineEdit(parent) {
    normalColor_ = palette().color(QPalette::Base);
    // setText inside filterText re-enters this slot; rewriting_ and lastFiltered_ stop the
    // recursion.
    connect(this, &QLineEdit::textChanged, this, [this] { filterText(); });
}

void TQor_NumEdit::SetUnAppliedChangesColor(const QColor& colour) {
    unAppliedColor_ = colour;
    // Applied at once when the edit is already tinted, so the change is visible without waiting
    // for the next key.
    if (beingModified_) setBackground(colour);
}

// --- numbers -------------------------------------------------------------------------------

bool TQor_NumEdit::ParseFloat(const QString& text, double& value) {
    // With the decimal comma, "1,5" becomes "1.5" and reads as 1.5, while "1.5" is refused; with
    // the point, the text is taken as it is.
    std::string s = text.toStdString();
    const char sep = FormatSettings::DecimalSeparator();
    if (sep != '.') {
        // The other separator is no separator here: "1.5" with the decimal comma is not a number.
        if (s.find('.') != std::string::npos) return false;
        for (char& c : s)
            if (c == sep) c = '.';
    }
    const char* first = s.data();
    const char* last = s.data() + s.size();
    // std::from_chars rejects a leading '+', so it is skipped here; an input of only "+" is then
    // empty and refused.
    if (first != last && *first == '+') ++first;
    if (first == last) return false;
    double v = 0;
    const auto [end, ec] = std::from_chars(first, last, v, std::chars_format::general);
    // end != last refuses trailing characters, so "1.5x" or "1.5 " is not a number.
    if (ec != std::errc() || end != last) return false;
    value = v;
    return true;
}

bool TQor_NumEdit::ParseInt(const QString& text, int& value) {
    const std::string s = text.toStdString();
    const char* first = s.data();
    const char* last = s.data() + s.size();
    if (first != last && *first == '+') ++first;
    if (first == last) return false;
    int v = 0;
    // Out-of-range text such as "99999999999" makes from_chars report an error, which is refused
    // like non-number text.
    const auto [end, ec] = std::from_chars(first, last, v);
    if (ec != std::errc() || end != last) return false;
    value = v;
    return true;
}

QString TQor_NumEdit::ShortestText(double value) {
    char buf[64];
    // %.15G gives up to 15 significant digits with trailing zeros dropped, and an exponent for
    // large or small magnitudes. For example, 1234.5 becomes "1234.5" (then "1234,5" with the
    // comma), and 1e20 becomes "1E+20", which the filter accepts.
    std::snprintf(buf, sizeof buf, "%.15G", value);
    QString s = QString::fromLatin1(buf);
    s.replace(QLatin1Char('.'), Separator());
    return s;
}

bool TQor_NumEdit::TryInt(int& value) {
    if (!ParseInt(text(), value)) return false;
    endModifying();
    return true;
}

bool TQor_NumEdit::TryFloat(double& value) {
    if (!ParseFloat(text(), value)) return false;
    endModifying();
    return true;
}

int TQor_NumEdit::AsInt() {
    int v = 0;
    // Failure leaves the edit in its modified state, because TryInt ends modifying only on
    // success.
    return TryInt(v) ? v : 0;
}

double TQor_NumEdit::AsFloat() {
    double v = 0;
    return TryFloat(v) ? v : 0.0;
}

QString TQor_NumEdit::AsText() {
    endModifying();
    return text();
}

void TQor_NumEdit::SetAsInt(int value) {
    // A value pushed while the user types or sits in the edit would overwrite their input, so it
    // is dropped.
    if (beingModified_ || hasFocus()) return;
    numberFormat_ = nfInteger;
    setText(QString::number(value));
}

void TQor_NumEdit::SetAsFloat(double value) {
    if (beingModified_ || hasFocus()) return;
    // The format first: the text is filtered by it as soon as it is set.
    numberFormat_ = nfFloat;
    setText(ShortestText(value));
}

// --- modification state ----------------------------------------------------------------------

void TQor_NumEdit::setBackground(const QColor& colour) {
    QPalette p = palette();
    p.setColor(QPalette::Base, colour);
    setPalette(p);
}

void TQor_NumEdit::startModifying() {
    // The current background is saved so that endModifying can put it back. The text is kept for
    // Escape.
    normalColor_ = palette().color(QPalette::Base);
    setBackground(unAppliedColor_);
    beingModified_ = true;
    textBeforeModifying_ = text();
}

void TQor_NumEdit::endModifying() {
    if (beingModified_) setBackground(normalColor_);
    beingModified_ = false;
    // The rewrite goes through setText, so filterText runs once more; beingModified_ is already
    // false, and the filter's fixed form yields the same text.
    if (numberFormat_ == nfFloat) {
        const QString fixed = FixedForm(text());
        if (fixed != text()) setText(fixed);
    }
}

QString TQor_NumEdit::FixedForm(const QString& text) const {
    const QChar sep = Separator();
    double value = 0;
    // Only a decimal that is complete is rewritten: "12" and "1," (still being typed) stay as they
    // are, and text that does not parse is left unchanged.
    if (text.contains(sep) && !text.endsWith(sep) && ParseFloat(text, value))
        return QString::fromStdString(FormatFixed(value, precision_, digits_, sep.toLatin1()));
    return text;
}

void TQor_NumEdit::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        endModifying();
        // The confirmed text becomes the Escape target, so a later Escape returns here rather than
        // to older input.
        textBeforeModifying_ = text();
        confirm();
        event->accept();  // the confirmation is the whole effect: no default button fires
        return;
    }
    if (key == Qt::Key_Escape) {
        // With nothing to undo, Escape goes to QLineEdit and from there to the surrounding
        // widgets, for example a dialog that closes on it.
        if (!beingModified_) {
            QLineEdit::keyPressEvent(event);
            return;
        }
        setText(textBeforeModifying_);
        endModifying();
        event->accept();
        return;
    }
    // The state is entered before the base class inserts the character, so textBeforeModifying_
    // holds the text without it.
    if (!beingModified_ && !IsModifierOnly(key)) startModifying();
    QLineEdit::keyPressEvent(event);
}

void TQor_NumEdit::confirm() {
    if (isReadOnly()) return;
    // The focus leaves the edit while the confirmation is handled, so that the handler can show
    // a new value in it (values are written only into edits the user is not in).
    QWidget* parent = parentWidget();
    // Focus goes to the parent if it accepts focus; otherwise the edit simply drops it. In either
    // case SetAsInt and SetAsFloat in a Confirmed handler are no longer blocked by hasFocus().
    if (parent && parent->isVisible()) {
        if (parent->focusPolicy() != Qt::NoFocus)
            parent->setFocus();
        else
            clearFocus();
    }
    Q_EMIT Confirmed();
    // Focus returns only after the handlers have run, so a value they wrote stays visible and
    // unselected.
    if (keepFocusAfterConfirm_) {
        setFocus();
        deselect();
    }
}

void TQor_NumEdit::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!isReadOnly()) {
        // The keypad's returned text is set like typed text and is filtered the same way.
        TNumberfield keypad(this);
        setText(keypad.Execute(text()));
    }
    QLineEdit::mouseDoubleClickEvent(event);
    // A double click always confirms, even on a read-only edit; confirm itself returns early
    // there.
    confirm();
}

// --- filtering while typing ------------------------------------------------------------------

void TQor_NumEdit::filterText() {
    // setText further down re-emits textChanged; this returns early from that nested call.
    if (rewriting_) return;
    const QString typed = text();
    if (typed == lastFiltered_) return;
    const int caret = cursorPosition();

    const bool decimals = numberFormat_ == nfFloat;
    QString result;
    result.reserve(typed.size());
    for (QChar c : typed)
        if (Accepted(c, decimals)) result.append(c);
    // In integer format, separators are dropped entirely by Accepted.
    if (decimals) {
        const QChar sep = Separator();
        const QChar other = sep == QLatin1Char('.') ? QLatin1Char(',') : QLatin1Char('.');
        result.replace(other, sep);
        // The fixed form (1.5 -> 1.500) is written when the input is confirmed, not while it is
        // typed: padding digits behind the caret made "1.2.3" into "1.2.300".
        if (!beingModified_) result = FixedForm(result);
    }

    rewriting_ = true;
    if (result != typed) {
        // Characters dropped before the caret move it back by as many.
        int removed = 0;
        // Only characters before the caret shift it. Typing "1a2" with the caret after the "2"
        // (position 3) drops 'a', so the caret moves to 2, behind "12". A separator swap keeps the
        // length, so it does not count.
        for (int i = 0; i < caret && i < typed.size(); ++i)
            if (!Accepted(typed[i], decimals)) ++removed;
        setText(result);
        // The min guards against a caret past the new end, which can happen when the fixed form
        // shortens the text.
        setCursorPosition(std::min(caret - removed, static_cast<int>(result.size())));
    }
    rewriting_ = false;
    lastFiltered_ = result;
}

}  // namespace ergolux
