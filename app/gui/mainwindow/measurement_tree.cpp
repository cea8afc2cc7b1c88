#include "gui/mainwindow/measurement_tree.h"


#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>

#include "gui/mainwindow/measurement_tree_model.h"

namespace ergolux {

namespace {

// The mark of the main measurement is a radio button: only one row can carry it.
class RadioMarkStyle final : public QProxyStyle {
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element != PE_IndicatorItemViewItemCheck) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        // The mark is drawn in the view's colours, not in its row's text colour: the main
        // measurement's file name is white on its red cell, and a dot in that white vanished in
        // the light circle whenever another row had the focus.
        QStyleOption mark;
        mark.state = option->state;
        mark.direction = option->direction;
        mark.rect = option->rect;
        mark.fontMetrics = option->fontMetrics;
        mark.styleObject = option->styleObject;
        mark.palette = widget ? widget->palette() : option->palette;
        QProxyStyle::drawPrimitive(PE_IndicatorRadioButton, &mark, painter, widget);
    }
};

}  // namespace

TMeasurementTree::TMeasurementTree(TMeasurementTreeModel* model, QWidget* parent) : QTreeView(parent), model_(model) {
    setObjectName(QStringLiteral("fMessVST"));
    auto* style = new RadioMarkStyle;
    style->setParent(this);
    setStyle(style);
    setModel(model);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setContextMenuPolicy(Qt::CustomContextMenu);

    QPalette p = palette();
    p.setColor(QPalette::Base, TMeasurementTreeModel::MainRowColour());
    p.setColor(QPalette::AlternateBase, TMeasurementTreeModel::MainRowColour());
    // A selection in a tree without the focus is drawn in the desktop's workspace grey.
    p.setColor(QPalette::Inactive, QPalette::Highlight, QColor(171, 171, 171));
    setPalette(p);

    QHeaderView* h = header();
    h->setSectionsClickable(true);
    h->setSectionsMovable(true);
    h->setStretchLastSection(true);
    h->setSortIndicatorShown(true);
    h->setSortIndicator(-1, Qt::AscendingOrder);
    // As wide as designed, or as the caption needs.
    for (int c = 0; c < TMeasurementTreeModel::ColumnCount; ++c)
        h->resizeSection(c, std::max(TMeasurementTreeModel::DesignWidth(c) > 0 ? TMeasurementTreeModel::DesignWidth(c)
                                                                               : h->defaultSectionSize(),
                                     h->sectionSizeHint(c)));
    // The shot count of a long day has ten digits: room for the largest count, with the cell's
    // margins.
    const int shots = fontMetrics().horizontalAdvance(QStringLiteral("2147483647")) +
                      2 * (QWidget::style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    h->resizeSection(TMeasurementTreeModel::colShots, std::max(h->sectionSize(TMeasurementTreeModel::colShots), shots));
    connect(h, &QHeaderView::sectionClicked, this, &TMeasurementTree::HeaderClicked);
    connect(h, &QHeaderView::sectionDoubleClicked, this, &TMeasurementTree::HeaderDoubleClicked);
    // A double click on a divider fits the column to its contents.
    connect(h, &QHeaderView::sectionHandleDoubleClicked, this, [this](int c) { resizeColumnToContents(c); });
}

std::vector<TEnergy*> TMeasurementTree::GetSelectedMeasurementsList() const {
    std::vector<int> rows;
    for (const QModelIndex& i : selectionModel()->selectedRows()) rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    std::vector<TEnergy*> list;
    for (int r : rows)
        if (TEnergy* m = model_->MeasurementAt(r)) list.push_back(m);
    return list;
}

TEnergy* TMeasurementTree::FocusedRowMeasurement() const {
    const QModelIndex i = currentIndex();
    return i.isValid() ? model_->MeasurementAt(i.row()) : nullptr;
}

void TMeasurementTree::FocusAndSelect(const TEnergy* measurement) {
    const int row = model_->RowOf(measurement);
    if (row < 0) return;
    selectionModel()->setCurrentIndex(model_->index(row, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TMeasurementTree::HeaderClicked(int column) {
    const int current = model_->SortColumn();
    const Qt::SortOrder order =
        column == current && model_->SortOrder() == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    model_->sort(column, order);
    header()->setSortIndicator(column, order);
}

void TMeasurementTree::HeaderDoubleClicked(int) {
    // The double click's first click sorted; the order stays as it is now, unsorted from here on.
    model_->ClearSortColumn();
    header()->setSortIndicator(-1, Qt::AscendingOrder);
}

void TMeasurementTree::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        Q_EMIT DeletePressed();
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void TMeasurementTree::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTreeView::currentChanged(current, previous);
    if (TEnergy* m = current.isValid() ? model_->MeasurementAt(current.row()) : nullptr) Q_EMIT FocusChanged(m);
}

void TMeasurementTree::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasFormat(QString::fromLatin1(TMeasurementTreeModel::MimeType))) {
        event->ignore();
        return;
    }
    QTreeView::dragEnterEvent(event);
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void TMeasurementTree::dragMoveEvent(QDragMoveEvent* event) {
    if (!event->mimeData()->hasFormat(QString::fromLatin1(TMeasurementTreeModel::MimeType))) {
        event->ignore();
        return;
    }
    QTreeView::dragMoveEvent(event);  // places the drop indicator
    // Every position takes the rows.
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void TMeasurementTree::dropEvent(QDropEvent* event) {
    const std::vector<int> rows = TMeasurementTreeModel::RowsOf(event->mimeData());
    if (rows.empty() || (event->source() && event->source() != this)) {
        event->ignore();
        return;
    }
    const QModelIndex target = indexAt(event->pos());
    int before = model_->rowCount();
    if (target.isValid()) {
        // Above or onto a row: before it; below it: after it.
        before = dropIndicatorPosition() == QAbstractItemView::BelowItem ? target.row() + 1 : target.row();
    }
    model_->MoveRows(rows, before);
    header()->setSortIndicator(-1, Qt::AscendingOrder);
    // The rows were moved here: nothing is to be removed where the drag began.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
}

}  // namespace ergolux
