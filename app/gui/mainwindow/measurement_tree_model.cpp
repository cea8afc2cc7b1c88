/*
 * Backs the measurement tree with a flat table. rows_ holds TEnergy pointers that are never
 * deleted here, and kColumns gives each column its caption, design width, text and order. data
 * derives colours from the model's main measurement, its measuring state and the optional
 * ShowAllSelected and FocusedMeasurement callbacks. Every reordering, whether by sorting or
 * dragging, goes through reorder, which keeps persistent indexes on their measurements. Frozen
 * texts replace a measurement's cells, all except the shot count, until Thaw. Row drags carry row
 * numbers in the model's own MIME type.
 */
#include "gui/mainwindow/measurement_tree_model.h"

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>

#include <algorithm>
#include <filesystem>

#include "data/energy.h"
#include "data/ergolux_value_converter.h"
#include "data/format_settings.h"
#include "diagnostics/error_handler.h"
#include "gui/dialogs/form_tools.h"
#include "model/ergolux_model.h"

namespace ergolux {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::string FileNamePart(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Reduces compare's result to -1, 0 or 1. The comparison is byte-wise, so "B" sorts before "a".
int Ordinal(const std::string& a, const std::string& b) {
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

template <typename T>
int Numeric(T a, T b) {
    // Only operator< is used, so a NaN compares equal to every value.
    return a < b ? -1 : (b < a ? 1 : 0);
}

// One column: its caption, its width at design, its text and its order.
struct ColumnSpec {
    const char* caption;
    int width;  // pixels; 0: the tree's default
    QString (*text)(const TEnergy& m);
    int (*compare)(const TEnergy& a, const TEnergy& b);
};

// A column of one of the record's texts, ordered by the text (ordinal, case-sensitive).
template <std::string TMeasurementInformation::*Field>
constexpr ColumnSpec TextColumn(const char* caption, int width) {
    // The field is a template argument, so the lambdas capture nothing and convert to ColumnSpec's
    // plain function pointers.
    return {caption, width, [](const TEnergy& m) { return Q(m.Information().*Field); },
            [](const TEnergy& a, const TEnergy& b) { return Ordinal(a.Information().*Field, b.Information().*Field); }};
}

// A column of one of the record's numbers in fixed notation, ordered by the number itself
// (factors of 1.001 and 1.002 are different factors).
template <double TMeasurementInformation::*Field, int Precision, int Decimals>
constexpr ColumnSpec NumberColumn(const char* caption, int width) {
    // The text follows the current decimal separator and rounding, while the order compares the
    // raw doubles.
    return {caption, width,
            [](const TEnergy& m) {
                return Q(FormatFixed(m.Information().*Field, Precision, Decimals, FormatSettings::DecimalSeparator()));
            },
            [](const TEnergy& a, const TEnergy& b) { return Numeric(a.Information().*Field, b.Information().*Field); }};
}

using Info = TMeasurementInformation;
// The table is indexed by column number from CellText, DesignWidth, Compare and headerData, so its
// entries must stay in the order of the column constants.
const ColumnSpec kColumns[TMeasurementTreeModel::ColumnCount] = {
    {"Filename", 191,
     [](const TEnergy& m) {
         // An unsaved measurement shows "unnamed" but sorts by its empty name, so in ascending
         // order it comes before every named file.
         const std::string& f = m.Information().FileName;
         return f.empty() ? QStringLiteral("unnamed") : Q(FileNamePart(f));
     },
     [](const TEnergy& a, const TEnergy& b) {
         return Ordinal(FileNamePart(a.Information().FileName), FileNamePart(b.Information().FileName));
     }},
    {"Shots", 70, [](const TEnergy& m) { return QString::number(m.Count()); },
     [](const TEnergy& a, const TEnergy& b) { return Numeric(a.Count(), b.Count()); }},
    TextColumn<&Info::NameOfMeasurement>("Name", 80),
    TextColumn<&Info::LaserModel>("Model", 80),
    TextColumn<&Info::LaserSerialNumber>("SN", 0),
    NumberColumn<&Info::SpecifiedEnergy, 2, 1>("SpecEnergy", 70),
    NumberColumn<&Info::SpecifiedDeviation, 2, 1>("SpecDeviation", 80),
    TextColumn<&Info::Engineer>("Engineer", 80),
    TextColumn<&Info::UsedKivSerialNumber>("KIV S/N", 55),
    NumberColumn<&Info::UsedScalingFactor, 6, 3>("Scaling factor", 80),
    {"Remarks", 138,
     [](const TEnergy& m) {
         // One line: each line break becomes one blank.
         QString r = Q(m.Information().Remarks);
         // The CRLF pair is replaced first so that it becomes one blank, not two.
         r.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
         r.replace(QLatin1Char('\n'), QLatin1Char(' '));
         r.replace(QLatin1Char('\r'), QLatin1Char(' '));
         return r;
     },
     [](const TEnergy& a, const TEnergy& b) { return Ordinal(a.Information().Remarks, b.Information().Remarks); }},
};

// With an invalid column, the callers give an empty text, width 0 and compare 0.
bool ValidColumn(int column) { return column >= 0 && column < TMeasurementTreeModel::ColumnCount; }

}  // namespace

TMeasurementTreeModel::TMeasurementTreeModel(QObject* parent) : QAbstractTableModel(parent) {}

// --- texts -----------------------------------------------------------------------------------

QString TMeasurementTreeModel::CellText(const TEnergy& m, int column) {
    return ValidColumn(column) ? kColumns[column].text(m) : QString();
}

int TMeasurementTreeModel::DesignWidth(int column) { return ValidColumn(column) ? kColumns[column].width : 0; }

// The shot count is always computed live, so a frozen row keeps counting pulses. For other
// columns, QStringList::value returns an empty text for a missing index.
QString TMeasurementTreeModel::text(const TEnergy& m, int column) const {
    if (column != colShots) {
        auto it = frozen_.find(&m);
        if (it != frozen_.end()) return it->second.value(column);
    }
    return CellText(m, column);
}

int TMeasurementTreeModel::Compare(const TEnergy& a, const TEnergy& b, int column) {
    return ValidColumn(column) ? kColumns[column].compare(a, b) : 0;
}

// --- rows ------------------------------------------------------------------------------------

int TMeasurementTreeModel::Add(TEnergy* measurement) {
    // A measurement already present just returns its row. When a sort column is set, the new row
    // is sorted in, so its row is looked up again afterwards.
    if (!measurement) return -1;
    const int existing = RowOf(measurement);
    if (existing >= 0) return existing;
    const int row = static_cast<int>(rows_.size());
    beginInsertRows(QModelIndex(), row, row);
    rows_.push_back(measurement);
    endInsertRows();
    if (sortColumn_ >= 0) sortRows();
    return RowOf(measurement);
}

// Forgetting the frozen texts and the shot cache keeps a later measurement at the same address
// from inheriting them.
void TMeasurementTreeModel::Remove(const TEnergy* measurement) {
    const int row = RowOf(measurement);
    if (row < 0) return;
    beginRemoveRows(QModelIndex(), row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
    frozen_.erase(measurement);
    if (shotsShownFor_ == measurement) shotsShownFor_ = nullptr;
}

void TMeasurementTreeModel::RemoveAll() {
    beginResetModel();
    rows_.clear();
    frozen_.clear();
    shotsShownFor_ = nullptr;
    endResetModel();
}

int TMeasurementTreeModel::RowOf(const TEnergy* measurement) const {
    auto it = std::find(rows_.begin(), rows_.end(), measurement);
    return it == rows_.end() ? -1 : static_cast<int>(it - rows_.begin());
}

TEnergy* TMeasurementTreeModel::MeasurementAt(int row) const {
    return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[static_cast<std::size_t>(row)] : nullptr;
}

void TMeasurementTreeModel::MoveRows(std::vector<int> rows, int beforeRow) {
    const int n = static_cast<int>(rows_.size());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // Row numbers that are repeated or out of range are discarded, and the target is clamped. The
    // sort column is cleared even when nothing is left to move.
    rows.erase(std::remove_if(rows.begin(), rows.end(), [n](int r) { return r < 0 || r >= n; }), rows.end());
    beforeRow = std::clamp(beforeRow, 0, n);
    ClearSortColumn();  // the user's order stays
    if (rows.empty()) return;

    std::vector<TEnergy*> moved, rest;
    const TEnergy* anchor = beforeRow < n ? rows_[static_cast<std::size_t>(beforeRow)] : nullptr;
    for (int r = 0; r < n; ++r) {
        const bool isMoved = std::binary_search(rows.begin(), rows.end(), r);
        (isMoved ? moved : rest).push_back(rows_[static_cast<std::size_t>(r)]);
    }
    // Dropped onto one of the moved rows: the first row after it that stays is the anchor.
    while (anchor && std::find(moved.begin(), moved.end(), anchor) != moved.end()) {
        const int next = RowOf(anchor) + 1;
        anchor = next < n ? rows_[static_cast<std::size_t>(next)] : nullptr;
    }
    // Example: rows A B C D E, with B and D moved before row 2 (C), give moved=[B,D] and
    // rest=[A,C,E], hence A B D C E. Dropping them before row 3 (D, itself moved) makes E the
    // anchor, giving A C B D E.
    auto at = anchor ? std::find(rest.begin(), rest.end(), anchor) : rest.end();
    std::vector<TEnergy*> order(rest.begin(), at);
    order.insert(order.end(), moved.begin(), moved.end());
    order.insert(order.end(), at, rest.end());
    reorder(std::move(order));
}

// Identical orders return early, so sorting an already sorted table emits no layout signals.
void TMeasurementTreeModel::reorder(std::vector<TEnergy*> order) {
    if (order == rows_) return;
    Q_EMIT layoutAboutToBeChanged();
    // Selection and focus follow their measurements to the new rows.
    const QModelIndexList before = persistentIndexList();
    std::vector<const TEnergy*> held;
    // Each persistent index remembers its measurement before rows_ is replaced. An index with no
    // measurement maps to RowOf(nullptr) = -1 and stays invalid.
    for (const QModelIndex& i : before) held.push_back(MeasurementAt(i.row()));
    rows_ = std::move(order);
    QModelIndexList after;
    for (int k = 0; k < before.size(); ++k)
        after << index(RowOf(held[static_cast<std::size_t>(k)]), before[k].column());
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged();
}

// --- sorting ---------------------------------------------------------------------------------

void TMeasurementTreeModel::sort(int column, Qt::SortOrder order) {
    // An invalid column, such as -1, only stops sorting and leaves the rows where they are.
    if (column < 0 || column >= ColumnCount) {
        ClearSortColumn();
        return;
    }
    sortColumn_ = column;
    sortOrder_ = order;
    sortRows();
}

void TMeasurementTreeModel::ClearSortColumn() { sortColumn_ = -1; }

void TMeasurementTreeModel::sortRows() {
    const int column = sortColumn_;
    const bool descending = sortOrder_ == Qt::DescendingOrder;
    std::vector<TEnergy*> order = rows_;
    // The sort is stable and descending uses c > 0 rather than reversing, so equal rows keep their
    // current order in both directions. A previous sort thus acts as the tie-break.
    std::stable_sort(order.begin(), order.end(), [column, descending](const TEnergy* a, const TEnergy* b) {
        const int c = Compare(*a, *b, column);
        return descending ? c > 0 : c < 0;
    });
    reorder(std::move(order));
}

// --- refreshing ------------------------------------------------------------------------------

void TMeasurementTreeModel::RefreshAll() {
    if (rows_.empty()) return;
    // One dataChanged over the whole table repaints every cell, frozen ones included.
    Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

void TMeasurementTreeModel::RefreshShots() {
    const TEnergy* main = model_ ? model_->MainMeasurement() : nullptr;
    const int row = RowOf(main);
    if (row < 0) return;
    const int count = main->Count();
    // Example: the main row shows 500 and the count is still 500, so nothing is emitted. At 501,
    // only that cell's DisplayRole changes. A new main measurement always emits once.
    if (main == shotsShownFor_ && count == shotsShown_) return;
    shotsShownFor_ = main;
    shotsShown_ = count;
    const QModelIndex cell = index(row, colShots);
    Q_EMIT dataChanged(cell, cell, {Qt::DisplayRole});
}

// The texts are taken as they are now, shot count included, although text() ignores it. Freezing
// again overwrites the earlier texts.
void TMeasurementTreeModel::Freeze(const TEnergy* measurement) {
    if (!measurement) return;
    QStringList texts;
    for (int c = 0; c < ColumnCount; ++c) texts << CellText(*measurement, c);
    frozen_[measurement] = texts;
}

void TMeasurementTreeModel::Thaw(const TEnergy* measurement) {
    // Thawing a measurement that was never frozen emits nothing.
    if (frozen_.erase(measurement) == 0) return;
    const int row = RowOf(measurement);
    if (row >= 0) Q_EMIT dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

// --- QAbstractItemModel ----------------------------------------------------------------------

int TMeasurementTreeModel::rowCount(const QModelIndex& parent) const {
    // Only the invisible root has children, which keeps the tree flat.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TMeasurementTreeModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant TMeasurementTreeModel::data(const QModelIndex& index, int role) const {
    const TEnergy* m = index.isValid() ? MeasurementAt(index.row()) : nullptr;
    if (!m) return {};
    const int column = index.column();
    const TEnergy* main = model_ ? model_->MainMeasurement() : nullptr;
    const bool isMain = m == main;
    // An empty ShowAllSelected counts as false, and an empty FocusedMeasurement as no focused
    // measurement.
    const bool showAll = ShowAllSelected && ShowAllSelected();
    switch (role) {
        case Qt::DisplayRole:
            return text(*m, column);
        case Qt::CheckStateRole:
            // Only the filename cell carries the mark. setData moves it to another row and never
            // removes it.
            if (column == colFilename) return isMain ? Qt::Checked : Qt::Unchecked;
            return {};
        case Qt::BackgroundRole:
            // Column 0 shows the colour the chart draws the measurement in.
            if (column == colFilename) {
                if (showAll) return TFormTools::StoredColour(m->Information().SeriesColor);
                // Without "show all", the main row's first cell is red and every other is white.
                // With it, each row shows its stored series colour.
                return isMain ? QColor(255, 0, 0) : QColor(255, 255, 255);
            }
            if (isMain) return MainRowColour();
            return {};
        case Qt::ForegroundRole: {
            // While measuring, every row but the main one is greyed, even the focused one.
            // Otherwise the focused row gets no colour, so the view's own highlight text colour
            // applies.
            if (model_ && model_->Measuring() && !isMain) return InactiveTextColour();
            const TEnergy* focused = FocusedMeasurement ? FocusedMeasurement() : nullptr;
            if (m == focused) return {};
            // White text stands on the main row's red cell and on the series colours.
            if (column == colFilename) return (isMain || showAll) ? QColor(255, 255, 255) : QColor(0, 0, 0);
            return QColor(0, 0, 0);
        }
        default:
            return {};
    }
}

bool TMeasurementTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    TEnergy* m = index.isValid() ? MeasurementAt(index.row()) : nullptr;
    if (!m || role != Qt::CheckStateRole || index.column() != colFilename) return false;
    // A click on the already checked mark changes nothing.
    if (value.toInt() != Qt::Checked) return false;  // a radio mark is moved, never removed
    // While measuring, the change is refused. The log line appears only when another measurement
    // was clicked and more than one is open.
    if (model_ && model_->Measuring()) {
        // Pulses must go on into the measurement that was started.
        if (model_->MeasurementCount() > 1 && m != model_->MainMeasurement())
            ErrorHandler().LogInformation(
                rmLevelList, "TErgoluxModel_Main",
                "A measurement is running. You have to stop measuring first to activate a different file.");
        return false;
    }
    // Returns true without changing any data itself. The receiver of MainMeasurementChosen makes m
    // the main measurement.
    Q_EMIT MainMeasurementChosen(m);
    return true;
}

QVariant TMeasurementTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount) return {};
    return QString::fromLatin1(kColumns[section].caption);
}

Qt::ItemFlags TMeasurementTreeModel::flags(const QModelIndex& index) const {
    // The invalid index accepts drops, so rows can be dropped onto the empty area below the last
    // row.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;  // empty space below the rows
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    if (index.column() == colFilename) f |= Qt::ItemIsUserCheckable;
    return f;
}

QMimeData* TMeasurementTreeModel::mimeData(const QModelIndexList& indexes) const {
    std::vector<int> rows;
    for (const QModelIndex& i : indexes) rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    // indexes holds one entry per column of each selected row, so duplicates are removed before
    // the row count is written, followed by each row as a qint32.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << static_cast<quint32>(rows.size());
    for (int r : rows) out << static_cast<qint32>(r);
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(MimeType), bytes);
    return data;
}

std::vector<int> TMeasurementTreeModel::RowsOf(const QMimeData* data) {
    std::vector<int> rows;
    if (!data || !data->hasFormat(QString::fromLatin1(MimeType))) return rows;
    QDataStream in(data->data(QString::fromLatin1(MimeType)));
    quint32 n = 0;
    in >> n;
    // Reading stops at the first stream error, so a truncated payload yields the rows read so far.
    // Rows out of range are not checked here; MoveRows discards them.
    for (quint32 i = 0; i < n && in.status() == QDataStream::Ok; ++i) {
        qint32 r = 0;
        in >> r;
        if (in.status() == QDataStream::Ok) rows.push_back(r);
    }
    return rows;
}

}  // namespace ergolux
