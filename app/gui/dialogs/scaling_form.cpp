/*
 * The axis dialog: six rows (an edit and an "automatic" box for the maximum and the minimum of the
 * x, left and right axes) are read from and written to a TErgoluxPlot. rows() is the single table
 * that ties each edit to its box, axis and end. LoadFromChart, Apply and the signal connections
 * all iterate it, and it lists maximum before minimum per axis, which is how Apply pairs the rows.
 * Typing in an edit clears its box and enables Apply. Apply reads and checks all six rows first,
 * then writes the automatic flags, then the fixed values, replotting after each stage, and finally
 * reloads the controls from the chart.
 */
#include "gui/dialogs/scaling_form.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cmath>
#include <optional>
#include <stdexcept>

#include "data/ergolux_value_converter.h"
#include "data/format_settings.h"
#include "gui/chart/axis_scale_draw.h"
#include "gui/chart/ergolux_plot.h"
#include "gui/dialogs/input_rule.h"
#include "port/user_interface.h"

namespace ergolux {

namespace {

// Time-axis values are in days, so milliseconds are converted through this factor.
constexpr double kMsPerDay = 86400000.0;

// A time since the first pulse as the time axis labels it, with milliseconds: the hours go on
// past a day; one before the first pulse (a zoomed or panned axis) keeps its sign.
QString TimeText(double days) {
    return (days < 0 ? QStringLiteral("-") : QString()) + TTimeScaleDraw::Text(std::abs(days), true);
}

// "h:mm", "h:mm:ss" or "h:mm:ss.zzz" (a comma or a point before the fraction of a second), any
// number of hours, a "-" before; the time in days.
std::optional<double> ReadTime(const QString& text) {
    // Hours take 1 to 9 digits, and minutes and seconds 1 or 2 digits. Seconds and the fraction
    // are optional, and an empty capture reads as 0.
    static const QRegularExpression kTime(QStringLiteral(R"(^(-?)(\d{1,9}):(\d{1,2})(?::(\d{1,2})(?:[.,](\d{1,3}))?)?$)"));
    const QRegularExpressionMatch m = kTime.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const long long minutes = m.captured(3).toLongLong();
    const long long seconds = m.captured(4).toLongLong();
    // The pattern allows two digits, so a value such as 75 is refused here instead of carrying
    // into the next unit.
    if (minutes >= 60 || seconds >= 60) return std::nullopt;
    const long long ms = m.captured(5).leftJustified(3, QLatin1Char('0')).toLongLong();  // ".5" is half a second
    // Example: "1:02:03,5" gives ((1*60+2)*60+3)*1000+500 = 3723500 ms, about 0.0431 days.
    const double total = static_cast<double>(((m.captured(2).toLongLong() * 60 + minutes) * 60 + seconds) * 1000 + ms);
    return (m.captured(1).isEmpty() ? total : -total) / kMsPerDay;
}

// Failure is reported as an exception whose message is the sentence Apply shows to the user. The
// integer rule is used for a numeric x axis, whose limits LoadFromChart also shows rounded to
// whole numbers.
double ReadValue(const QLineEdit* edit, bool dateTime, bool integer) {
    const QString text = edit->text().trimmed();
    if (dateTime) {
        if (const std::optional<double> days = ReadTime(text)) return *days;
        throw std::runtime_error("'" + text.toStdString() + "' is not a time since the first pulse (hh:mm:ss.zzz).");
    }
    const TInputRule& rule = integer ? InputRules::PulseAxisLimit : InputRules::AxisLimit;
    const TInputRule::Reading r = rule.Read(text.toStdString());
    if (!r.value) throw std::runtime_error(r.refusal);
    return *r.value;
}

}  // namespace

TScalingForm::TScalingForm(IUserInterface& ui, QWidget* parent) : QDialog(parent), ui_(ui) {
    setWindowTitle(QStringLiteral("View Options"));
    setObjectName(QStringLiteral("TScalingForm"));

    auto* layout = new QVBoxLayout(this);
    // edits and boxes point at the member pointers, so the lambda fills YMaxEdit, Ymin_CB and the
    // others directly. labels, edits and boxes must have the same length.
    auto group = [this, layout](const QString& title, const QStringList& labels, QLineEdit** edits[],
                                QCheckBox** boxes[]) {
        auto* box = new QGroupBox(title, this);
        auto* grid = new QGridLayout(box);
        for (int i = 0; i < labels.size(); ++i) {
            grid->addWidget(new QLabel(labels[i], box), i, 0);
            *edits[i] = new QLineEdit(box);
            // Room for a value such as -12345.67 (or a time of day) with the desktop's font.
            (*edits[i])->setMinimumWidth((*edits[i])->fontMetrics().horizontalAdvance(QStringLiteral("-00000000.00")));
            grid->addWidget(*edits[i], i, 1);
            *boxes[i] = new QCheckBox(QStringLiteral("automatic"), box);
            (*boxes[i])->setChecked(true);
            grid->addWidget(*boxes[i], i, 2);
        }
        layout->addWidget(box);
    };
    // Display order (Y first) differs from the order of rows(); each edit is still paired with its
    // own box.
    QLineEdit** mainEdits[] = {&YMaxEdit, &YMinEdit, &XMaxEdit, &XMinEdit};
    QCheckBox** mainBoxes[] = {&Ymax_CB, &Ymin_CB, &Xmax_CB, &Xmin_CB};
    group(QStringLiteral("Main Axis"),
          {QStringLiteral("Y - Maximum:"), QStringLiteral("Y - Minimum:"), QStringLiteral("X - Maximum:"),
           QStringLiteral("X - Minimum:")},
          mainEdits, mainBoxes);
    QLineEdit** sdEdits[] = {&Y2MaxEdit, &Y2MinEdit};
    QCheckBox** sdBoxes[] = {&Y2max_CB, &Y2min_CB};
    group(QStringLiteral("Standard Deviation Axis"), {QStringLiteral("Y - Maximum:"), QStringLiteral("Y - Minimum:")},
          sdEdits, sdBoxes);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOk = new QPushButton(QStringLiteral("&Ok"), this);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btnApply = new QPushButton(QStringLiteral("&Apply"), this);
    // Nothing has changed yet; the text and box handlers enable it.
    btnApply->setEnabled(false);
    for (QPushButton* b : {btnOk, btnCancel, btnApply}) {
        // Without auto-default, Enter in an edit does not also press Ok; returnPressed applies on
        // its own.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);

    // The designed size, or what the texts need with the desktop's font.
    resize(QSize(324, 314).expandedTo(sizeHint()));

    connect(btnOk, &QPushButton::clicked, this, [this] {
        // A refused value keeps the dialog open with the offending edit selected.
        if (Apply()) accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnApply, &QPushButton::clicked, this, [this] { Apply(); });
    for (const Row& row : rows()) {
        QCheckBox* automatic = row.automatic;
        // Typing a limit means the user wants it fixed, so the box is cleared. loading_ keeps
        // LoadFromChart's own setText calls from doing this.
        connect(row.edit, &QLineEdit::textChanged, this, [this, automatic] {
            if (loading_) return;
            automatic->setChecked(false);
            btnApply->setEnabled(true);
        });
        connect(row.edit, &QLineEdit::returnPressed, this, [this] { Apply(); });
        connect(automatic, &QCheckBox::clicked, this, [this] { btnApply->setEnabled(true); });
    }
}

std::array<TScalingForm::Row, 6> TScalingForm::rows() const {
    return {{{XMaxEdit, Xmax_CB, QwtPlot::xBottom, true},
             {XMinEdit, Xmin_CB, QwtPlot::xBottom, false},
             {YMaxEdit, Ymax_CB, QwtPlot::yLeft, true},
             {YMinEdit, Ymin_CB, QwtPlot::yLeft, false},
             {Y2MaxEdit, Y2max_CB, QwtPlot::yRight, true},
             {Y2MinEdit, Y2min_CB, QwtPlot::yRight, false}}};
}

void TScalingForm::SetChart(TErgoluxPlot* chart) {
    chart_ = chart;
    LoadFromChart();
}

void TScalingForm::ShowFor(TErgoluxPlot* chart) {
    SetChart(chart);
    exec();
}

void TScalingForm::LoadFromChart() {
    if (!chart_) return;
    loading_ = true;
    const char sep = FormatSettings::DecimalSeparator();
    for (const Row& row : rows()) {
        // The edits show the chart's current limits, including those it chose automatically.
        const double value = row.maximum ? chart_->Maximum(row.axis) : chart_->Minimum(row.axis);
        QString text;
        if (row.axis == QwtPlot::xBottom)
            text = chart_->IsDateTime(row.axis) ? TimeText(value) : QString::number(std::llround(value));
        else
            text = QString::fromStdString(FormatFixed(value, 4, 2, sep));
        row.edit->setText(text);
    }
    // The boxes after the edits: filling an edit clears its box.
    for (const Row& row : rows())
        row.automatic->setChecked(row.maximum ? chart_->AutomaticMaximum(row.axis)
                                              : chart_->AutomaticMinimum(row.axis));
    // Apply was enabled by nothing here, and the controls now match the chart.
    loading_ = false;
    btnApply->setEnabled(false);
}

bool TScalingForm::Apply() {
    if (!chart_) return false;
    // Every limit is read and checked before anything is applied: a refused one leaves the chart
    // as it was (no half-applied axis), and one sentence says why.
    std::array<double, 6> values{};
    std::string refusal;
    const std::array<Row, 6> all = rows();
    // Reading stops at the first refusal, so only one edit is focused and only one sentence is
    // shown.
    for (std::size_t i = 0; i < all.size() && refusal.empty(); ++i) {
        const Row& row = all[i];
        const bool x = row.axis == QwtPlot::xBottom;
        try {
            // An automatic row takes the chart's current limit, so the order check below still has
            // a number for it.
            values[i] = row.automatic->isChecked()
                            ? (row.maximum ? chart_->Maximum(row.axis) : chart_->Minimum(row.axis))
                            : ReadValue(row.edit, x && chart_->IsDateTime(row.axis), x);
        } catch (const std::exception& e) {
            refusal = e.what();
            row.edit->setFocus();
            row.edit->selectAll();
        }
    }
    // Rows come in pairs, maximum before minimum, one pair per axis.
    for (std::size_t i = 0; i + 1 < all.size() && refusal.empty(); i += 2) {
        // A pair with at least one fixed end is checked. For example, a maximum of 10 and a
        // minimum of 10 is refused, because equal limits do not pass the strict "<".
        if (all[i].automatic->isChecked() && all[i + 1].automatic->isChecked()) continue;
        if (values[i + 1] < values[i]) continue;
        refusal = "The minimum (" + all[i + 1].edit->text().trimmed().toStdString() +
                  ") must lie below the maximum (" + all[i].edit->text().trimmed().toStdString() + ").";
        all[i + 1].edit->setFocus();
        all[i + 1].edit->selectAll();
    }
    if (!refusal.empty()) {
        ui_.ShowMessage("Warning", refusal, DialogIcon::Warning);
        return false;
    }
    for (const Row& row : all) {
        if (row.maximum)
            chart_->SetAutomaticMaximum(row.axis, row.automatic->isChecked());
        else
            chart_->SetAutomaticMinimum(row.axis, row.automatic->isChecked());
    }
    chart_->replot();
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Fixed limits are set only for rows whose box is cleared; automatic ends keep what the
        // chart chose.
        if (all[i].automatic->isChecked()) continue;
        if (all[i].maximum)
            chart_->SetMaximum(all[i].axis, values[i]);
        else
            chart_->SetMinimum(all[i].axis, values[i]);
    }
    chart_->replot();
    // Reload shows the limits the chart actually took and disables Apply again.
    LoadFromChart();
    return true;
}

}  // namespace ergolux
