#pragma once
// The measurement tree at the top of the main window: one row per open measurement over
// TMeasurementTreeModel, a radio mark for the main measurement, several rows selectable, sorted
// by a click on a column header (again: reversed; a double click keeps the order and stops
// sorting), rows moved by dragging them, and Delete to clear the main measurement.

#include <QTreeView>

#include <vector>

namespace ergolux {

class TEnergy;
class TMeasurementTreeModel;

class TMeasurementTree : public QTreeView {
    Q_OBJECT
public:
    explicit TMeasurementTree(TMeasurementTreeModel* model, QWidget* parent = nullptr);

    TMeasurementTreeModel* TreeModel() const { return model_; }

    // The measurements of the selected rows, in the tree's order.
    std::vector<TEnergy*> GetSelectedMeasurementsList() const;
    // The measurement of the focused row; null without one.
    TEnergy* FocusedRowMeasurement() const;
    // Focuses the row of the measurement and makes it the only selected one.
    void FocusAndSelect(const TEnergy* measurement);

    // Sort-column handling of a header click and double click (public for tests).
    void HeaderClicked(int column);
    void HeaderDoubleClicked(int column);

Q_SIGNALS:
    // The focused row changed to this measurement (never null).
    void FocusChanged(TEnergy* measurement);
    // Delete was pressed in the tree.
    void DeletePressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    TMeasurementTreeModel* model_;
};

}  // namespace ergolux
