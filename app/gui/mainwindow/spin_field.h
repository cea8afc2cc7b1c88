#pragma once
// What the number fields of the values panel (shot limit, first and last shot) share: the number
// the user typed, and the colour that tells whether the field's text is confirmed.

#include <QColor>
#include <QPalette>
#include <QSpinBox>

namespace ergolux {

// The field's text as a whole number, if it is one (typed text counts before the field takes it).
inline bool FieldNumber(const QSpinBox* field, int& value) {
    bool ok = false;
    value = field->cleanText().trimmed().toInt(&ok);
    return ok;
}

inline void SetFieldColour(QSpinBox* field, const QColor& colour) {
    QPalette p = field->palette();
    p.setColor(QPalette::Base, colour);
    field->setPalette(p);
}

}  // namespace ergolux
