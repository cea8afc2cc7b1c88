#include "gui/dialogs/scaling_form.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTime>
#include <QVBoxLayout>

#include <cmath>
#include <stdexcept>

#include "data/ergolux_value_converter.h"
#include "data/format_settings.h"
#include "gui/chart/ergolux_plot.h"
#include "gui/dialogs/input_rule.h"
#include "port/user_interface.h"

namespace ergolux {

namespace {

constexpr double kMsPerDay = 86400000.0;

// The time of day with milliseconds, as the chart's time axis labels short spans.
QString TimeFormat() { return QStringLiteral("HH:mm:ss.zzz"); }

QString TimeText(double days) {
    const double fraction = days - std::floor(days);
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>(std::lround(fraction * kMsPerDay)) %
                                           static_cast<int>(kMsPerDay))
        .toString(TimeFormat());
}

double ReadValue(const QLineEdit* edit, bool dateTime, bool integer) {
    const QString text = edit->text().trimmed();
    if (dateTime) {
        // With milliseconds (a comma or a point before them) or without; "h:mm" too.
        QString t = text;
        t.replace(QLatin1Char(','), QLatin1Char('.'));
        for (const char* format : {"H:mm:ss.zzz", "H:mm:ss.z", "H:mm:ss", "H:mm"}) {
            const QTime time = QTime::fromString(t, QString::fromLatin1(format));
            if (time.isValid()) return time.msecsSinceStartOfDay() / kMsPerDay;
        }
        throw std::runtime_error("'" + text.toStdString() + "' is not a time of day (hh:mm:ss.zzz).");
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
    btnApply->setEnabled(false);
    for (QPushButton* b : {btnOk, btnCancel, btnApply}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);

    // The designed size, or what the texts need with the desktop's font.
    resize(QSize(324, 314).expandedTo(sizeHint()));

    connect(btnOk, &QPushButton::clicked, this, [this] {
        if (Apply()) accept();
    });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnApply, &QPushButton::clicked, this, [this] { Apply(); });
    for (const Row& row : rows()) {
        QCheckBox* automatic = row.automatic;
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
    for (std::size_t i = 0; i < all.size() && refusal.empty(); ++i) {
        const Row& row = all[i];
        const bool x = row.axis == QwtPlot::xBottom;
        try {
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
        if (all[i].automatic->isChecked()) continue;
        if (all[i].maximum)
            chart_->SetMaximum(all[i].axis, values[i]);
        else
            chart_->SetMinimum(all[i].axis, values[i]);
    }
    chart_->replot();
    LoadFromChart();
    return true;
}

}  // namespace ergolux
