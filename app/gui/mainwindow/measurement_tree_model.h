#pragma once
// The rows of the measurement tree: one per open measurement, in the tree's own order (sorting
// and moving rows never change the model's list). The tree does not own the measurements; the
// application model's list does, and the window adds and removes rows as measurements open and
// close.
//
// Columns: "Filename", "Shots", "Name", "Model", "SN", "SpecEnergy", "SpecDeviation", "Engineer",
// "KIV S/N", "Scaling factor", "Remarks". Column 0 carries the radio mark of the main measurement
// (Qt::CheckStateRole); checking another row asks for it to become the main one (refused while
// measuring).
//
// Main thread only. A measurement that a worker thread is saving is shown from a copy of its
// texts taken when the save began (Freeze), since the save writes its file name.

#include <QAbstractTableModel>
#include <QColor>
#include <QStringList>

#include <functional>
#include <map>
#include <vector>

namespace ergolux {

class TEnergy;
class TErgoluxModel;

class TMeasurementTreeModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        colFilename,
        colShots,
        colName,
        colModel,
        colSN,
        colSpecEnergy,
        colSpecDeviation,
        colEngineer,
        colKivSN,
        colScalingFactor,
        colRemarks,
        ColumnCount
    };
    static constexpr const char* MimeType = "application/x-ergolux-tree-rows";
    // Background of the main measurement's row (and of the tree).
    static QColor MainRowColour() { return QColor(236, 233, 216); }
    static QColor InactiveTextColour() { return QColor(172, 168, 153); }

    explicit TMeasurementTreeModel(QObject* parent = nullptr);

    void SetModel(TErgoluxModel* model) { model_ = model; }
    // What the colours depend on besides the model: the "Show all/selected" command and the
    // focused measurement.
    std::function<bool()> ShowAllSelected;
    std::function<const TEnergy*()> FocusedMeasurement;

    // --- rows ------------------------------------------------------------------------------
    int Add(TEnergy* measurement);
    void Remove(const TEnergy* measurement);
    void RemoveAll();
    int RowOf(const TEnergy* measurement) const;
    TEnergy* MeasurementAt(int row) const;
    const std::vector<TEnergy*>& Rows() const { return rows_; }
    // Moves the rows (any order, no duplicates) so that they stand, in their present order,
    // before the row that was at beforeRow (rowCount(): at the end). Stops the sorting.
    void MoveRows(std::vector<int> rows, int beforeRow);

    // --- sorting ---------------------------------------------------------------------------
    // The column the rows are kept sorted by; -1 when they stay in the order given.
    int SortColumn() const { return sortColumn_; }
    Qt::SortOrder SortOrder() const { return sortOrder_; }
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    // Keeps the present order and stops sorting.
    void ClearSortColumn();
    // < 0, 0, > 0 as a comes before, with, after b in the column (ascending).
    static int Compare(const TEnergy& a, const TEnergy& b, int column);

    // --- refreshing ------------------------------------------------------------------------
    // Every cell may have changed.
    void RefreshAll();
    // Only the main measurement's "Shots" cell, when its count changed since the last call.
    // Cheap: meant to be called several times a second while pulses arrive.
    void RefreshShots();
    void Freeze(const TEnergy* measurement);
    void Thaw(const TEnergy* measurement);

    // The text of a cell as the column table gives it.
    static QString CellText(const TEnergy& measurement, int column);
    // A column's width at design (pixels; 0: the tree's default).
    static int DesignWidth(int column);

    // --- QAbstractItemModel ----------------------------------------------------------------
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override { return {QString::fromLatin1(MimeType)}; }
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    // The rows a drag carries (as mimeData wrote them); empty when the data is not ours.
    static std::vector<int> RowsOf(const QMimeData* data);

Q_SIGNALS:
    // The user checked a row's radio mark: make its measurement the main one.
    void MainMeasurementChosen(TEnergy* measurement);

private:
    QString text(const TEnergy& measurement, int column) const;
    void sortRows();
    void reorder(std::vector<TEnergy*> order);

    TErgoluxModel* model_ = nullptr;
    std::vector<TEnergy*> rows_;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    const TEnergy* shotsShownFor_ = nullptr;
    int shotsShown_ = -1;
    std::map<const TEnergy*, QStringList> frozen_;
};

}  // namespace ergolux
