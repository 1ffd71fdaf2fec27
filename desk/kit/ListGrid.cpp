/*
 * Combines a table view, a footer line and a GridModel into one list widget. The model holds rows,
 * sorting and column definitions, while the view's header holds the live order, widths and
 * visibility; ListGrid keeps the two in step. Columns are named by logical index, and shownColumns
 * gives them in screen order. Model signals drive the refitting of row numbers and footers, and
 * the footer follows the header and the scroll bar so that its cells stay under their columns.
 */
#include "ListGrid.h"

#include "LedgerMoney.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QVBoxLayout>

namespace {
constexpr int RowNumberWidth = 30;
}

// --- View ------------------------------------------------------------------------

ListGridView::ListGridView(QWidget* parent)
    : QTableView(parent)
{
    setAlternatingRowColors(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    QHeaderView* rows = verticalHeader();
    // Fixed row heights matter to paintFillerRows, which goes on below the last row with the
    // default section size.
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(fontMetrics().height() + 6);
    rows->setFixedWidth(RowNumberWidth);
    rows->setDefaultAlignment(Qt::AlignCenter);

    QHeaderView* titles = horizontalHeader();
    titles->setSectionsMovable(true);
    titles->setSectionsClickable(true);
    titles->setSortIndicatorShown(true);
    // Section -1 means that no column carries the sort arrow.
    titles->setSortIndicator(-1, Qt::AscendingOrder);
    titles->setHighlightSections(false);
    titles->setSectionResizeMode(QHeaderView::Interactive);
    titles->setStretchLastSection(false);

    // The corner above the row numbers carries the column's title "序".
    m_corner = findChild<QAbstractButton*>();
    if (m_corner)
        m_corner->installEventFilter(this);
}

bool ListGridView::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_corner && e->type() == QEvent::Paint) {
        QPainter p(m_corner);
        QStyleOptionHeader opt;
        opt.initFrom(m_corner);
        opt.rect = m_corner->rect();
        opt.text = QStringLiteral("序");
        opt.textAlignment = Qt::AlignCenter;
        opt.position = QStyleOptionHeader::OnlyOneSection;
        opt.orientation = Qt::Horizontal;
        style()->drawControl(QStyle::CE_Header, &opt, &p, m_corner);
        // Returning true keeps the button from painting itself over the title.
        return true;
    }
    return QTableView::eventFilter(watched, e);
}

void ListGridView::paintEvent(QPaintEvent* e)
{
    // The table paints first; the filler then covers only the space below its last row.
    QTableView::paintEvent(e);
    paintFillerRows();
}

// Goes on with the stripes and grid lines down to the bottom of the viewport. With 3 rows of 22
// pixels, unscrolled in a viewport 200 high, drawing starts at y = 66 and adds 7 rows. It must run
// within paintEvent, as it paints on the viewport.
void ListGridView::paintFillerRows()
{
    // Empty rows below the last one, so a short list still looks like a ledger.
    const int rowHeight = verticalHeader()->defaultSectionSize();
    const int rows = model() ? model()->rowCount() : 0;
    int y = 0;
    if (rows > 0) {
        const int last = rows - 1;
        const int pos = rowViewportPosition(last);
        if (pos < 0 && !verticalHeader()->isSectionHidden(last))
            return;   // the last row is above the viewport: the view is full
        y = pos + rowHeight;
    }
    const int height = viewport()->height();
    if (y >= height)
        return;
    QPainter p(viewport());
    const QPalette& pal = palette();
    const QColor gridColor = QColor::fromRgba(uint(style()->styleHint(QStyle::SH_Table_GridLineColor, nullptr, this)));
    int right = 0;
    // The right edge of each shown column, less 1, which is the last pixel inside the column.
    std::vector<int> edges;
    const QHeaderView* h = horizontalHeader();
    for (int v = 0; v < h->count(); ++v) {
        const int logical = h->logicalIndex(v);
        if (h->isSectionHidden(logical))
            continue;
        const int x = h->sectionViewportPosition(logical) + h->sectionSize(logical);
        edges.push_back(x - 1);
        right = std::max(right, x);
    }
    // r goes on from the real row count, so the alternating colours continue without a break.
    for (int r = rows; y < height; ++r, y += rowHeight) {
        if (alternatingRowColors() && (r % 2) == 1)
            p.fillRect(QRect(0, y, right, rowHeight), pal.alternateBase());
        p.setPen(gridColor.isValid() ? gridColor : pal.mid().color());
        p.drawLine(0, y + rowHeight - 1, right - 1, y + rowHeight - 1);
        for (int x : edges)
            p.drawLine(x, y, x, y + rowHeight - 1);
    }
}

QModelIndex ListGridView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    auto* m = gridModel();
    if (!m || (action != MoveNext && action != MovePrevious))
        return QTableView::moveCursor(action, modifiers);
    // Tab and Shift+Tab stop only in shown columns whose Tab stop is on.
    const QHeaderView* h = horizontalHeader();
    // Logical indexes collected in screen order, so the searches below can take the first match.
    std::vector<int> stops;
    for (int v = 0; v < h->count(); ++v) {
        const int logical = h->logicalIndex(v);
        if (!h->isSectionHidden(logical) && m->column(logical).tabStop)
            stops.push_back(logical);
    }
    const QModelIndex cur = currentIndex();
    // With nowhere to go the cursor stays where it is.
    if (stops.empty() || m->rowCount() == 0)
        return cur;
    int row = cur.isValid() ? cur.row() : 0;
    // Without a current cell, -1 makes Tab go to the first stop; Shift+Tab tests for it and takes
    // the last.
    const int curVisual = cur.isValid() ? h->visualIndex(cur.column()) : -1;
    if (action == MoveNext) {
        for (int c : stops)
            if (h->visualIndex(c) > curVisual)
                return m->index(row, c);
        // Past the last stop Tab goes to the first stop of the next row. With stops at positions
        // 0, 2 and 5 it goes 2, 5, then 0 one row down; in the last row it returns to 0 of the
        // same row.
        row = std::min(row + 1, m->rowCount() - 1);
        return m->index(row, stops.front());
    }
    for (auto it = stops.rbegin(); it != stops.rend(); ++it)
        if (curVisual < 0 || h->visualIndex(*it) < curVisual)
            return m->index(row, *it);
    // The mirror case: before the first stop it goes to the last stop of the row above, or of row
    // 0 when already there.
    row = std::max(row - 1, 0);
    return m->index(row, stops.back());
}

// --- Footer ----------------------------------------------------------------------

GridFooter::GridFooter(ListGridView* view, QWidget* parent)
    : QWidget(parent)
    , m_view(view)
{
    setAutoFillBackground(true);
    // The footer has no columns of its own. Any resize, move or scroll of the grid's header must
    // repaint it, or the sums would stand under the wrong columns.
    auto refresh = [this] { update(); };
    QHeaderView* h = view->horizontalHeader();
    connect(h, &QHeaderView::sectionResized, this, refresh);
    connect(h, &QHeaderView::sectionMoved, this, refresh);
    connect(h, &QHeaderView::geometriesChanged, this, refresh);
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, refresh);
}

QSize GridFooter::sizeHint() const
{
    return {100, m_view->verticalHeader()->defaultSectionSize() + 2};
}

void GridFooter::paintEvent(QPaintEvent*)
{
    auto* m = m_view->gridModel();
    if (!m)
        return;
    QPainter p(this);
    p.fillRect(rect(), palette().button());
    const QHeaderView* h = m_view->horizontalHeader();
    // The footer cells line up with the grid's columns (after the row numbers).
    const int offset = m_view->frameWidth() + m_view->verticalHeader()->width();
    p.setPen(palette().mid().color());
    p.drawLine(0, 0, width(), 0);
    // Keeps columns scrolled to the left from being drawn under the row numbers.
    p.setClipRect(QRect(offset, 0, width() - offset, height()));
    for (int v = 0; v < h->count(); ++v) {
        const int logical = h->logicalIndex(v);
        if (h->isSectionHidden(logical))
            continue;
        const QRect cell(offset + h->sectionViewportPosition(logical), 0, h->sectionSize(logical), height());
        p.setPen(palette().mid().color());
        // The last pixel inside the column, the same place where the filler rows draw their
        // vertical lines.
        p.drawLine(cell.right(), 0, cell.right(), height());
        const QString text = m->footerText(logical);
        if (text.isEmpty())
            continue;
        p.setPen(palette().buttonText().color());
        p.drawText(cell.adjusted(2, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter, text);
    }
}

// --- Composite -------------------------------------------------------------------

ListGrid::ListGrid(QWidget* parent)
    : QWidget(parent)
    , m_model(new GridModel(this))
    , m_view(new ListGridView(this))
    , m_footer(new GridFooter(m_view, this))
    , m_ledger(new LedgerMoneyDelegate(this))
{
    // Comes before the connections below: slots run in the order they were connected, so the view
    // has dealt with a model change before the fitting reads its columns.
    m_view->setModel(m_model);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(m_view, 1);
    box->addWidget(m_footer);
    m_footer->setVisible(false);

    connect(m_view->horizontalHeader(), &QHeaderView::sectionClicked, this, &ListGrid::onTitleClicked);
    // The footer takes room only while the model has footers.
    connect(m_model, &GridModel::footersChanged, this, [this] {
        m_footer->setVisible(m_model->hasFooters());
        fitFooters();
        m_footer->update();
    });
    // A reset also takes the sort arrow away; whoever resets the model and wants the arrow must
    // set it again.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        m_view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
        fitRowNumbers();
        fitFooters();
        m_footer->update();
    });
    // A long list grows while its rows arrive.
    auto grown = [this] {
        fitRowNumbers();
        fitFooters();
    };
    connect(m_model, &QAbstractItemModel::rowsInserted, this, grown);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, grown);
}

// Makes the row number column wide enough for the highest number, measured as a row of nines: 1234
// rows are measured as "9999". It does not go below RowNumberWidth, and it narrows again when the
// list gets shorter.
void ListGrid::fitRowNumbers()
{
    QHeaderView* rows = m_view->verticalHeader();
    const QFontMetrics fm = rows->fontMetrics();
    const QString highest(int(QString::number(std::max(1, m_model->rowCount())).size()), u'9');
    const int margins = 2 * m_view->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, rows) + 4;
    const int need = std::max(fm.horizontalAdvance(highest), fm.horizontalAdvance(QStringLiteral("序"))) + margins;
    rows->setFixedWidth(std::max(RowNumberWidth, need));
}

// Widens shown columns whose footer text does not fit. Columns are not narrowed here, so widths
// set by the user survive unless a sum outgrows them.
void ListGrid::fitFooters()
{
    if (!m_model->hasFooters())
        return;
    const QFontMetrics fm = m_footer->fontMetrics();
    for (int logical : shownColumns()) {
        const QString text = m_model->footerText(logical);
        // The footer draws its text 2 px in from the left and 4 from the right.
        const int need = text.isEmpty() ? 0 : fm.horizontalAdvance(text) + 8;
        if (need > m_view->columnWidth(logical))
            m_view->setColumnWidth(logical, need);
    }
}

void ListGrid::fitColumnsToContents()
{
    QHeaderView* h = m_view->horizontalHeader();
    const QAbstractItemView* cells = m_view;   // public there
    for (int logical : shownColumns()) {
        // A little air beside the widest text.
        const int need = std::max(cells->sizeHintForColumn(logical) + 4, h->sectionSizeHint(logical));
        // Only widens: a column already wider than its contents keeps its width.
        if (need > h->sectionSize(logical))
            h->resizeSection(logical, need);
    }
}

void ListGrid::setColumns(std::vector<GridColumn> columns)
{
    // The model goes first, so that the header has the new number of sections.
    m_model->setColumns(columns);
    QHeaderView* h = m_view->horizontalHeader();
    // Designed order is the logical order.
    for (int i = 0; i < h->count(); ++i)
        if (h->visualIndex(i) != i)
            h->moveSection(h->visualIndex(i), i);
    for (int i = 0; i < m_model->columnCount(); ++i) {
        const GridColumn& c = m_model->column(i);
        // Width before hiding: the header remembers the size of a hidden section and gives it back
        // when the column is shown.
        m_view->setColumnWidth(i, c.width);
        m_view->setColumnHidden(i, !c.visible);
        applyLook(i);
    }
}

// A null source detaches the grid from its data, as TFrmBaseList does before its data set goes.
// Widths and delegates are set again only when the number of columns changes; otherwise the
// current widths stay.
void ListGrid::setSource(std::shared_ptr<GridSource> source)
{
    const int before = m_model->columnCount();
    m_model->setSource(std::move(source));
    if (m_model->columnCount() != before)
        for (int i = 0; i < m_model->columnCount(); ++i) {
            m_view->setColumnWidth(i, m_model->column(i).width);
            applyLook(i);
        }
}

// The model's definition with the live width and visibility put over it, so a saved layout
// reflects what the user has dragged.
GridColumn ListGrid::column(int logical) const
{
    GridColumn c = m_model->column(logical);
    c.visible = !m_view->isColumnHidden(logical);
    c.width = m_view->horizontalHeader()->sectionSize(logical);
    // The header reports size 0 for a hidden section, so the width in the model's definition is
    // used instead.
    if (c.width == 0 && !c.visible)
        c.width = m_model->column(logical).width;
    return c;
}

void ListGrid::setColumn(int logical, const GridColumn& c)
{
    m_view->setColumnHidden(logical, !c.visible);
    // A column being hidden keeps its header size; its new width goes into the model only.
    if (c.visible)
        m_view->setColumnWidth(logical, c.width);
    // After the width: a footer that needs more room widens the column.
    m_model->setColumn(logical, c);
    applyLook(logical);
}

int ListGrid::visualIndex(int logical) const
{
    return m_view->horizontalHeader()->visualIndex(logical);
}

void ListGrid::moveColumn(int logical, int toVisual)
{
    QHeaderView* h = m_view->horizontalHeader();
    // Positions count hidden columns as well. A target out of range moves the column to the
    // nearest end.
    toVisual = std::clamp(toVisual, 0, h->count() - 1);
    h->moveSection(h->visualIndex(logical), toVisual);
}

// Logical indexes from left to right as on screen. Printing relies on this order for its columns,
// and both footer and contents fitting use it to skip hidden ones.
std::vector<int> ListGrid::shownColumns() const
{
    std::vector<int> out;
    const QHeaderView* h = m_view->horizontalHeader();
    for (int v = 0; v < h->count(); ++v) {
        const int logical = h->logicalIndex(v);
        if (!h->isSectionHidden(logical))
            out.push_back(logical);
    }
    return out;
}

// Returns a row of the source, not of the sorted view. Without a valid current cell the first
// shown row counts as current, and -1 is returned only for an empty list.
int ListGrid::currentRow() const
{
    const int rows = m_model->rowCount();
    if (rows == 0)
        return -1;
    const QModelIndex cur = m_view->currentIndex();
    const int shown = cur.isValid() && cur.row() < rows ? cur.row() : 0;
    return m_model->sourceRow(shown);
}

void ListGrid::setCurrentRow(int sourceRow)
{
    const int shown = m_model->viewRow(sourceRow);
    // A row the model does not show leaves the current cell alone.
    if (shown < 0)
        return;
    const QModelIndex cur = m_view->currentIndex();
    // Keeps the current column, so that only the row changes for the user.
    m_view->setCurrentIndex(m_model->index(shown, cur.isValid() ? cur.column() : 0));
}

void ListGrid::setCellEditing(bool on)
{
    // The model and the view are switched together: the model's flag and the view's edit triggers
    // are separate settings.
    m_model->setCellEditing(on);
    m_view->setEditTriggers(on ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                     | QAbstractItemView::AnyKeyPressed
                               : QAbstractItemView::NoEditTriggers);
}

void ListGrid::setDataControlsEnabled(bool on)
{
    m_view->setUpdatesEnabled(on);
    m_footer->setUpdatesEnabled(on);
    // What changed while painting was off is caught up here, including whether there is a footer
    // at all.
    if (on) {
        m_view->viewport()->update();
        m_footer->setVisible(m_model->hasFooters());
        m_footer->update();
    }
}

void ListGrid::clearSort()
{
    // Clearing the model alone would leave an arrow over rows that are no longer sorted.
    m_model->clearSort();
    m_view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
}

void ListGrid::applyLook(int logical)
{
    // A null delegate hands the column back to the view's default one. One ledger delegate serves
    // all money columns, since it reads the column from the index it paints.
    m_view->setItemDelegateForColumn(logical, m_model->column(logical).gridMoney ? m_ledger : nullptr);
}

void ListGrid::setTitleSorting(bool on)
{
    m_titleSorting = on;
    // Without title clicks the user could not undo a sort, so an existing one is removed.
    if (!on)
        clearSort();
    m_view->horizontalHeader()->setSortIndicatorShown(on);
}

void ListGrid::onTitleClicked(int logical)
{
    // With sorting off, the click is only passed on to whoever listens.
    if (!m_titleSorting) {
        emit titleClicked(logical);
        return;
    }
    m_model->toggleSort(logical);
    // The arrow follows the model's order, and is set only if the model did sort by this column.
    if (m_model->sortColumn() == logical)
        m_view->horizontalHeader()->setSortIndicator(logical, m_model->sortOrder());
    // Sent after sorting, so receivers already find the rows in their new order.
    emit titleClicked(logical);
}
