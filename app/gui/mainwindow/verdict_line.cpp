/*
 * Shows a verdict as a bold label whose text, background and tool tip are set together in
 * showText. The text colour follows failed_, white after a failed verdict and black otherwise, so
 * failed_ is set before showText runs. ShowVerdict shows "Nothing specified" when neither
 * deviation nor energy was checked, and otherwise PASS or FAIL with the failing criterion; in each
 * of these cases the tool tip lists the checked criteria.
 */
#include "gui/mainwindow/verdict_line.h"

#include "data/verdict.h"

namespace ergolux {

TVerdictLine::TVerdictLine(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("lblVerdict"));
    setWordWrap(true);
    setMargin(2);
    // Starts empty: "..." on a transparent background.
    ShowNothing();
}

void TVerdictLine::showText(const QString& text, const char* background, const QString& toolTip) {
    setText(text);
    setToolTip(toolTip);
    setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; font-weight: bold; }")
                      .arg(QLatin1String(background), QLatin1String(failed_ ? "white" : "black")));
}

void TVerdictLine::ShowVerdict(const TVerdict& verdict, const TEnergyUnit& unit) {
    const QString checked = QString::fromStdString(verdict.CheckedCriteria(unit));
    // Set before any showText call, which takes the text colour from it.
    failed_ = !verdict.Pass;
    if (!verdict.DeviationChecked && !verdict.EnergyChecked) {
        showText(QStringLiteral("Nothing specified"), "#e0e0e0", checked);
        return;
    }
    if (verdict.Pass)
        showText(QStringLiteral("PASS"), "#7fd47f", checked);
    else
        showText(QStringLiteral("FAIL: ") + QString::fromStdString(verdict.FailingCriterion(unit)), "#d43c3c", checked);
}

void TVerdictLine::ShowNothing() {
    failed_ = false;
    showText(QStringLiteral("..."), "transparent", QString());
}

}  // namespace ergolux
