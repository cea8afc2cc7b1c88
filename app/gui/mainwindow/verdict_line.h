#pragma once
// The verdict line under the statistics: "PASS" on green or "FAIL: " and the failing criterion on
// red, for the statistic range against the main measurement's specified values; grey
// "Nothing specified" when the measurement has none. Its tool tip says what was checked. It follows
// every refresh of the statistics (the cursors and the live data).

#include <QLabel>

#include "data/ergolux_value_converter.h"

namespace ergolux {

class TVerdict;

class TVerdictLine : public QLabel {
    Q_OBJECT
public:
    explicit TVerdictLine(QWidget* parent = nullptr);

    // The energies of the failing and checked criteria are written in unit (the unit the panel
    // shows the range's energies in).
    void ShowVerdict(const TVerdict& verdict, const TEnergyUnit& unit = {});
    // No statistics to judge.
    void ShowNothing();
    // Whether the last verdict shown was a failure (for tests).
    bool Failed() const { return failed_; }

private:
    void showText(const QString& text, const char* background, const QString& toolTip);

    bool failed_ = false;
};

}  // namespace ergolux
