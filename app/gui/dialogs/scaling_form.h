#pragma once
// "View Options": the axis dialog of the main chart. It sets minimum and maximum, or automatic
// scaling, of the x axis, the energy axis and the standard-deviation axis (the right one). On the
// time axis the limits are times since the first pulse as the axis labels them ("26:00:00.000":
// the hours go on past a day).
// Created once and reused; the main window opens it when an axis of the chart is clicked.

#include <QDialog>

#include <array>
#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace ergolux {

class TErgoluxPlot;
class IUserInterface;

class TScalingForm : public QDialog {
    Q_OBJECT
public:
    // ui: where a value that cannot be read is reported.
    explicit TScalingForm(IUserInterface& ui, QWidget* parent = nullptr);

    // Fills the controls from the chart and shows the dialog modally.
    void ShowFor(TErgoluxPlot* chart);
    // The same without showing (the caller shows it, or a test drives it).
    void SetChart(TErgoluxPlot* chart);

    void LoadFromChart();
    // Takes the automatic flags and then the values into the chart. False when a value could
    // not be read (reported; the values taken before it stay).
    bool Apply();

    QLineEdit* YMaxEdit = nullptr;
    QLineEdit* YMinEdit = nullptr;
    QLineEdit* XMaxEdit = nullptr;
    QLineEdit* XMinEdit = nullptr;
    QLineEdit* Y2MaxEdit = nullptr;
    QLineEdit* Y2MinEdit = nullptr;
    QCheckBox* Ymax_CB = nullptr;
    QCheckBox* Ymin_CB = nullptr;
    QCheckBox* Xmax_CB = nullptr;
    QCheckBox* Xmin_CB = nullptr;
    QCheckBox* Y2max_CB = nullptr;
    QCheckBox* Y2min_CB = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnApply = nullptr;

private:
    struct Row {
        QLineEdit* edit;
        QCheckBox* automatic;
        int axis;
        bool maximum;
    };
    // In the order Apply takes the values.
    std::array<Row, 6> rows() const;

    IUserInterface& ui_;
    TErgoluxPlot* chart_ = nullptr;
    bool loading_ = false;
};

}  // namespace ergolux
