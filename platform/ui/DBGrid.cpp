/*
 * TDBGrid is a scroll area that draws the dataset's buffered records as rows and its fields as
 * columns, and edits one cell at a time in a QLineEdit laid over it. TGridDataLink forwards the
 * dataset's notifications to the Link* methods, which rebind columns, size the record buffer to
 * the visible rows, and hide, refill or move the editor. Vertical scrolling never shifts pixels:
 * the bar and the keys move the dataset's current record, then the bar is reset to match it; only
 * the horizontal offset scrolls columns. The editor's text reaches its field through WriteEditor,
 * called when the selected column changes, when the link asks for update data and before Enter
 * posts. Columns built from the fields (FDefaultColumns) give way to the first AddColumn and are
 * rebuilt whenever the link becomes active.
 */
#include "platform/ui/DBGrid.h"

#include "platform/dataset/DataSet.h"
#include "platform/ui/ErrorBox.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QWheelEvent>

#include <algorithm>

namespace {

// Width in pixels of the strip at the left that marks the current record.
constexpr int kIndicatorWidth = 12;
// Pixels on either side of a title's right border where a press starts a column resize.
constexpr int kResizeGrip = 3;
constexpr int kMinColumnWidth = 8;
// Angle-delta units of one wheel notch, as Qt reports them.
constexpr int kWheelNotch = 120;
// Cap, in digit widths, on the width of a column built from a field.
constexpr int kMaxDefaultColumnChars = 40;

QString ToQString(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

}  // namespace

// Turns the dataset's notifications into calls on the grid. A scroll is handled like a data
// change, and a layout change like activation, which rebuilds and rebinds the columns.
class TGridDataLink : public TDataLink {
public:
    explicit TGridDataLink(TDBGrid& grid) : FGrid(grid) {}

protected:
    void ActiveChanged() override { FGrid.LinkActiveChanged(); }
    void DataSetChanged() override { FGrid.LinkDataChanged(); }
    void DataSetScrolled(int) override { FGrid.LinkDataChanged(); }
    void LayoutChanged() override { FGrid.LinkActiveChanged(); }
    void RecordChanged(TField* field) override { FGrid.LinkRecordChanged(field); }
    void EditingChanged() override { FGrid.LinkEditingChanged(); }
    void UpdateData() override { FGrid.LinkUpdateData(); }

private:
    TDBGrid& FGrid;
};

// Mouse tracking lets mouseMoveEvent change the cursor over a resize border with no button held.
// The bar's actionTriggered, not its value, drives the dataset (see ScrollBarAction).
TDBGrid::TDBGrid(QWidget* parent) : QAbstractScrollArea(parent), FLink(std::make_unique<TGridDataLink>(*this)) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    viewport()->setBackgroundRole(QPalette::Base);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &TDBGrid::ScrollBarAction);
    UpdateScrollBars();
}

TDBGrid::~TDBGrid() {
    // The link goes first: the dataset must not call into a half-destroyed grid.
    FLink.reset();
}

TDataSource* TDBGrid::DataSource() const {
    return FLink->DataSource();
}

// The new source may bring a dataset, so the record buffer is resized to the rows that fit.
void TDBGrid::SetDataSource(TDataSource* source) {
    FLink->SetDataSource(source);
    UpdateRowCount();
}

// The first explicit column discards any columns built from the fields. The new column is bound at
// once when a dataset is active, and an empty title is filled from the field's label when painted.
TColumn& TDBGrid::AddColumn(const QString& fieldName, const QString& title, int width) {
    if (FDefaultColumns) {
        FColumns.clear();
        FDefaultColumns = false;
    }
    TColumn column;
    column.FieldName = fieldName;
    column.Title = title;
    column.Width = width;
    FColumns.push_back(column);
    BindColumns();
    UpdateScrollBars();
    viewport()->update();
    return FColumns.back();
}

// Titles and the indicator change the row area and the column offsets, so the buffer and both bars
// are recomputed. Dropping dgEditing closes an open editor.
void TDBGrid::SetOptions(unsigned options) {
    FOptions = options;
    if (!(FOptions & dgEditing))
        HideEditor();
    UpdateRowCount();
    UpdateScrollBars();
    viewport()->update();
}

void TDBGrid::SetReadOnly(bool value) {
    FReadOnly = value;
    if (value)
        HideEditor();
}

// The old cell's pending text is written before the editor closes, since HideEditor drops it. The
// scroll value counts content pixels past the indicator. Take a 12-pixel indicator, columns 100
// and 80 wide, a 150-pixel viewport and value 0: column 1 spans 100..180 and the visible width is
// 138, so the value becomes min(100, 42) = 42, which aligns its right edge.
void TDBGrid::SetSelectedIndex(int column) {
    if (FColumns.empty())
        return;
    column = std::clamp(column, 0, ColumnCount() - 1);
    if (column == FSelectedIndex)
        return;
    WriteEditor();
    HideEditor();
    FSelectedIndex = column;
    // Bring the column into view.
    QScrollBar* bar = horizontalScrollBar();
    const int left = ColumnLeft(column) - IndicatorWidth();
    const int right = left + FColumns[static_cast<size_t>(column)].Width;
    const int visible = viewport()->width() - IndicatorWidth();
    if (left < bar->value())
        bar->setValue(left);
    else if (right > bar->value() + visible)
        bar->setValue(std::min(left, right - visible));
    viewport()->update();
}

// Geometry.

int TDBGrid::RowHeight() const {
    // Font height plus four pixels of padding; each data row and the title row use it.
    return fontMetrics().height() + 4;
}

int TDBGrid::TitleHeight() const {
    return (FOptions & dgTitles) ? RowHeight() : 0;
}

int TDBGrid::IndicatorWidth() const {
    return (FOptions & dgIndicator) ? kIndicatorWidth : 0;
}

// Never less than one, so the link always buffers a record. A 200-pixel viewport with a 20-pixel
// title and 20-pixel rows gives 9.
int TDBGrid::VisibleRowCount() const {
    return std::max(1, (viewport()->height() - TitleHeight()) / RowHeight());
}

// Content x, before horizontal scrolling, of a column's left edge with the indicator included.
// ColumnLeft(ColumnCount()) is the total width that UpdateScrollBars uses.
int TDBGrid::ColumnLeft(int column) const {
    int x = IndicatorWidth();
    for (int c = 0; c < column && c < ColumnCount(); ++c)
        x += FColumns[static_cast<size_t>(c)].Width;
    return x;
}

// Maps a viewport x to a column by undoing the horizontal offset; -1 past the last column.
int TDBGrid::ColumnAt(int x) const {
    const int offset = horizontalScrollBar()->value();
    for (int c = 0; c < ColumnCount(); ++c) {
        const int left = ColumnLeft(c) - offset;
        if (x >= left && x < left + FColumns[static_cast<size_t>(c)].Width)
            return c;
    }
    return -1;
}

// Viewport rectangle of a buffered row's cell; at() throws on a column out of range.
QRect TDBGrid::CellRect(int row, int column) const {
    const int x = ColumnLeft(column) - horizontalScrollBar()->value();
    return QRect(x, TitleHeight() + row * RowHeight(), FColumns.at(static_cast<size_t>(column)).Width, RowHeight());
}

// Only the title row offers resize borders. The first column whose right edge lies within
// kResizeGrip pixels wins.
int TDBGrid::ResizeBorderAt(const QPoint& pos) const {
    if (!(FOptions & dgColumnResize) || !(FOptions & dgTitles) || pos.y() >= TitleHeight())
        return -1;
    const int offset = horizontalScrollBar()->value();
    for (int c = 0; c < ColumnCount(); ++c) {
        const int right = ColumnLeft(c) + FColumns[static_cast<size_t>(c)].Width - offset;
        if (std::abs(pos.x() - right) <= kResizeGrip)
            return c;
    }
    return -1;
}

// The data link's news.

TDataSet* TDBGrid::ActiveDataSet() const {
    return FLink->Active() ? FLink->DataSet() : nullptr;
}

// On activation, columns built from the fields are rebuilt for the new layout. On deactivation
// they are dropped and explicit columns lose their field pointers, so no column points into a
// closed dataset. The selected index is clamped to the new column count, or 0 when there are none.
void TDBGrid::LinkActiveChanged() {
    HideEditor();
    if (FLink->Active()) {
        if (FColumns.empty() || FDefaultColumns)
            BuildDefaultColumns();
        BindColumns();
        UpdateRowCount();
    } else {
        if (FDefaultColumns)
            FColumns.clear();
        for (TColumn& column : FColumns)
            column.Field = nullptr;
    }
    FSelectedIndex = std::clamp(FSelectedIndex, 0, std::max(0, ColumnCount() - 1));
    UpdateScrollBars();
    viewport()->update();
}

// A scroll or refresh that ends edit mode closes the editor; otherwise the editor follows the
// active row to its new place.
void TDBGrid::LinkDataChanged() {
    if (FEditorShown && !FLink->Editing())
        HideEditor();
    UpdateScrollBars();
    PlaceEditor();
    viewport()->update();
}

void TDBGrid::LinkRecordChanged(TField* field) {
    // A change made elsewhere to the field being edited shows in the editor.
    if (FEditorShown && FEditorField && (field == FEditorField || !field)) {
        // A null field counts as a change to every field. The refill also clears the modified
        // flag, so the overwritten typing is not written back.
        FEditor->setText(ToQString(FEditorField->AsString()));
        FEditorModified = false;
    }
    viewport()->update();
}

// Leaving edit or insert mode by any route, post or cancel, closes the editor.
void TDBGrid::LinkEditingChanged() {
    if (!FLink->Editing())
        HideEditor();
    viewport()->update();
}

// Runs when the link asks its controls for their pending values; the editor's text goes into its
// field.
void TDBGrid::LinkUpdateData() {
    WriteEditor();
}

// The width is the larger of the display width and the label length, capped at 40 digits, plus 4
// pixels. A field of display width 10 labelled "Name", with 7-pixel digits, gets 10 * 7 + 4 = 74.
// Fields that are not Visible get no column, and titles stay empty so painting falls back to the
// label.
void TDBGrid::BuildDefaultColumns() {
    FColumns.clear();
    TDataSet* dataSet = FLink->DataSet();
    const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    for (int i = 0; i < dataSet->FieldCount(); ++i) {
        TField& field = dataSet->Fields(i);
        if (!field.Visible)
            continue;
        TColumn column;
        column.FieldName = ToQString(field.FieldName());
        const int chars = std::max<int>(field.DisplayWidth(), static_cast<int>(field.DisplayLabel().size()));
        column.Width = std::min(chars, kMaxDefaultColumnChars) * digit + 4;
        FColumns.push_back(column);
    }
    FDefaultColumns = true;
}

// Looks each column's field up by name. A name the dataset lacks leaves the column unbound: drawn
// empty and never editable.
void TDBGrid::BindColumns() {
    TDataSet* dataSet = ActiveDataSet();
    for (TColumn& column : FColumns)
        column.Field = dataSet ? dataSet->FindField(column.FieldName.toStdU16String()) : nullptr;
}

// The link buffers exactly the rows that fit, which paintEvent then draws up to its RecordCount.
void TDBGrid::UpdateRowCount() {
    FLink->SetBufferCount(VisibleRowCount());
}

// Signals are blocked so that setting the vertical value from the record is not taken as a scroll.
// A sequenced dataset gets a proportional bar ranging over 1..record count. Other datasets get
// three positions: 0 at the start, 2 at the end, 1 anywhere else. A sequenced dataset without a
// positive record number and count leaves the bar as it was.
void TDBGrid::UpdateScrollBars() {
    QScrollBar* vertical = verticalScrollBar();
    {
        const QSignalBlocker block(vertical);
        TDataSet* dataSet = ActiveDataSet();
        if (!dataSet || dataSet->IsEmpty()) {
            vertical->setRange(0, 0);
        } else if (dataSet->IsSequenced()) {
            // Proportional: the thumb stands at the record number.
            const int recNo = dataSet->RecNo();
            const int count = dataSet->RecordCount();
            if (recNo > 0 && count > 0) {
                vertical->setRange(1, count);
                vertical->setPageStep(VisibleRowCount());
                vertical->setSingleStep(1);
                vertical->setValue(recNo);
            }
        } else {
            vertical->setRange(0, 2);
            vertical->setPageStep(1);
            vertical->setSingleStep(1);
            vertical->setValue(dataSet->Bof() ? 0 : dataSet->Eof() ? 2 : 1);
        }
    }
    QScrollBar* horizontal = horizontalScrollBar();
    // The horizontal range is the part of the content past the viewport: 412 pixels of columns in
    // a 300-pixel viewport give 0..112.
    const int content = ColumnLeft(ColumnCount());
    horizontal->setRange(0, std::max(0, content - viewport()->width()));
    horizontal->setPageStep(std::max(1, viewport()->width() - IndicatorWidth()));
    horizontal->setSingleStep(std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('0')) * 2));
}

// Moves the dataset according to the bar's action. On a sequenced dataset a drag jumps to that
// record number; otherwise only a drag to either end moves, to the first or last record.
void TDBGrid::ScrollBarAction(int action) {
    TDataSet* dataSet = ActiveDataSet();
    if (!dataSet)
        return;
    QScrollBar* bar = verticalScrollBar();
    ReportExceptions([&] {
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: dataSet->Next(); break;
        case QAbstractSlider::SliderSingleStepSub: dataSet->Prior(); break;
        case QAbstractSlider::SliderPageStepAdd: dataSet->MoveBy(VisibleRowCount()); break;
        case QAbstractSlider::SliderPageStepSub: dataSet->MoveBy(-VisibleRowCount()); break;
        case QAbstractSlider::SliderToMinimum: dataSet->First(); break;
        case QAbstractSlider::SliderToMaximum: dataSet->Last(); break;
        case QAbstractSlider::SliderMove: {
            const int position = bar->sliderPosition();
            if (dataSet->IsSequenced())
                dataSet->SetRecNo(position);
            else if (position == bar->minimum())
                dataSet->First();
            else if (position == bar->maximum())
                dataSet->Last();
            break;
        }
        default: break;
        }
    });
    // The slider goes where the record is, not where the action would put it.
    UpdateScrollBars();
}

void TDBGrid::scrollContentsBy(int dx, int) {
    // Vertical scrolling moves the dataset (see ScrollBarAction); only the
    // horizontal offset is the grid's own.
    if (dx != 0) {
        PlaceEditor();
        viewport()->update();
    }
}

// Painting.

QString TDBGrid::CellText(int row, int column) const {
    TField* field = FColumns[static_cast<size_t>(column)].Field;
    if (!field)
        return {};
    const int saved = FLink->ActiveRecord();
    FLink->SetActiveRecord(row);
    QString text;
    try {
        text = ToQString(field->DisplayText());
    } catch (const std::exception&) {
        text.clear();  // a value that cannot be shown leaves its cell empty
    }
    FLink->SetActiveRecord(saved);
    return text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

// Draws cells, then titles, then the indicator, each clipped to its own area, and skips any cell
// wholly outside the viewport. The selection colour marks the current cell only while the grid or
// its editor has focus, or with dgAlwaysShowSelection. The indicator strip is as tall as the
// buffered rows. It marks the active row with "I" in edit mode, "*" in insert mode and a triangle
// otherwise.
void TDBGrid::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const QPalette& pal = palette();
    const int width = viewport()->width();
    const int rowHeight = RowHeight();
    const int titleHeight = TitleHeight();
    const int indicator = IndicatorWidth();
    const int offset = horizontalScrollBar()->value();
    const QColor lineColor = pal.color(QPalette::Mid);
    painter.fillRect(viewport()->rect(), pal.color(QPalette::Base));

    const int rows = FLink->RecordCount();
    const int activeRow = FLink->ActiveRecord();
    const TDataSetState state = FLink->Active() ? FLink->DataSource()->State() : dsInactive;
    const bool showSelection = hasFocus() || (FEditor && FEditor->hasFocus()) || (FOptions & dgAlwaysShowSelection);

    // Cells, then titles over them; the indicator stays put when the columns scroll.
    painter.save();
    painter.setClipRect(QRect(indicator, titleHeight, width - indicator, viewport()->height() - titleHeight));
    for (int row = 0; row < rows; ++row) {
        for (int c = 0; c < ColumnCount(); ++c) {
            const TColumn& column = FColumns[static_cast<size_t>(c)];
            const QRect cell = CellRect(row, c);
            if (cell.right() < indicator || cell.left() > width)
                continue;
            const bool selected = row == activeRow && c == FSelectedIndex && showSelection;
            QColor background = column.Color.isValid() ? column.Color : pal.color(QPalette::Base);
            QColor text = column.FontColor.isValid() ? column.FontColor : pal.color(QPalette::Text);
            if (selected) {
                background = pal.color(QPalette::Highlight);
                text = pal.color(QPalette::HighlightedText);
            }
            painter.fillRect(cell, background);
            painter.setPen(text);
            Qt::Alignment alignment = Qt::AlignVCenter | Qt::AlignLeft;
            if (column.Field && column.Field->Alignment() == taRightJustify)
                alignment = Qt::AlignVCenter | Qt::AlignRight;
            else if (column.Field && column.Field->Alignment() == taCenter)
                alignment = Qt::AlignVCenter | Qt::AlignHCenter;
            painter.drawText(cell.adjusted(3, 0, -3, 0), alignment, CellText(row, c));
            painter.setPen(lineColor);
            if (FOptions & dgColLines)
                painter.drawLine(cell.topRight(), cell.bottomRight());
            if (FOptions & dgRowLines)
                painter.drawLine(cell.bottomLeft(), cell.bottomRight());
        }
    }
    painter.restore();

    if (titleHeight > 0) {
        painter.save();
        painter.setClipRect(QRect(indicator, 0, width - indicator, titleHeight));
        for (int c = 0; c < ColumnCount(); ++c) {
            const TColumn& column = FColumns[static_cast<size_t>(c)];
            const QRect cell(ColumnLeft(c) - offset, 0, column.Width, titleHeight);
            painter.fillRect(cell, pal.color(QPalette::Button));
            QFont font = painter.font();
            font.setBold(column.TitleBold);
            painter.setFont(font);
            painter.setPen(column.TitleColor.isValid() ? column.TitleColor : pal.color(QPalette::ButtonText));
            QString title = column.Title;
            if (title.isEmpty() && column.Field)
                title = ToQString(column.Field->DisplayLabel());
            painter.drawText(cell.adjusted(3, 0, -3, 0), Qt::AlignVCenter | Qt::AlignLeft, title);
            painter.setPen(lineColor);
            painter.drawLine(cell.topRight(), cell.bottomRight());
            painter.drawLine(cell.bottomLeft(), cell.bottomRight());
        }
        painter.restore();
    }

    if (indicator > 0) {
        painter.fillRect(QRect(0, 0, indicator, titleHeight + rows * rowHeight), pal.color(QPalette::Button));
        painter.setPen(lineColor);
        painter.drawLine(indicator - 1, 0, indicator - 1, titleHeight + rows * rowHeight);
        if (FLink->Active() && rows > 0) {
            const QRect mark(0, titleHeight + activeRow * rowHeight, indicator, rowHeight);
            painter.setPen(pal.color(QPalette::ButtonText));
            painter.setBrush(pal.color(QPalette::ButtonText));
            if (state == dsEdit) {
                painter.drawText(mark, Qt::AlignCenter, QStringLiteral("I"));
            } else if (state == dsInsert) {
                painter.drawText(mark, Qt::AlignCenter, QStringLiteral("*"));
            } else {
                const QPoint c = mark.center();
                const QPoint triangle[] = {{c.x() - 2, c.y() - 4}, {c.x() + 2, c.y()}, {c.x() - 2, c.y() + 4}};
                painter.drawPolygon(triangle, 3);
            }
        }
    }
}

// The number of rows that fit may have changed, so the buffer, the bars and the editor's position
// follow.
void TDBGrid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    ReportExceptions([&] { UpdateRowCount(); });
    UpdateScrollBars();
    PlaceEditor();
}

// Moving.

void TDBGrid::MoveBy(int distance) {
    TDataSet* dataSet = ActiveDataSet();
    if (!dataSet)
        return;
    dataSet->MoveBy(distance);
}

void TDBGrid::MoveColumn(int delta) {
    SetSelectedIndex(FSelectedIndex + delta);
}

// Does nothing on an empty, read-only or unmodifiable dataset. The question is asked only with
// dgConfirmDelete.
void TDBGrid::DeleteRecord() {
    TDataSet* dataSet = ActiveDataSet();
    if (!dataSet || dataSet->IsEmpty() || FReadOnly || !dataSet->CanModify())
        return;
    if ((FOptions & dgConfirmDelete) &&
        !AskYesNo(QCoreApplication::applicationName(), QStringLiteral("Delete record?")))
        return;
    dataSet->Delete();
}

// Without an active dataset, keys go to the base class. Home and End move between columns, or with
// Ctrl to the first or last record. Enter posts a pending edit or else opens the editor. A
// printable character without Ctrl starts typing in the current cell; other keys of the default
// case are ignored so they can reach the parent.
void TDBGrid::keyPressEvent(QKeyEvent* event) {
    TDataSet* dataSet = ActiveDataSet();
    if (!dataSet) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool editable = (FOptions & dgEditing) && !FReadOnly && dataSet->CanModify();
    ReportExceptions([&] {
        switch (event->key()) {
        case Qt::Key_Up: MoveBy(-1); break;
        case Qt::Key_Down: {
            // Down from the last row appends a new record where the grid may
            // edit (not when a post has just taken the record to the end).
            const bool browsing = dataSet->State() == dsBrowse;
            // The state is read before the move, which may post a pending record.
            if (dataSet->MoveBy(1) == 0 && dataSet->Eof() && editable && browsing)
                dataSet->Append();
            break;
        }
        case Qt::Key_PageUp: MoveBy(-VisibleRowCount()); break;
        case Qt::Key_PageDown: MoveBy(VisibleRowCount()); break;
        case Qt::Key_Home: ctrl ? dataSet->First() : SetSelectedIndex(0); break;
        case Qt::Key_End: ctrl ? dataSet->Last() : SetSelectedIndex(ColumnCount() - 1); break;
        case Qt::Key_Left: MoveColumn(-1); break;
        case Qt::Key_Right: MoveColumn(1); break;
        case Qt::Key_Insert:
            if (editable) dataSet->Insert();
            break;
        case Qt::Key_Delete:
            if (ctrl) DeleteRecord();
            break;
        case Qt::Key_Escape:
            if (dataSet->State() == dsEdit || dataSet->State() == dsInsert) dataSet->Cancel();
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (dataSet->State() == dsEdit || dataSet->State() == dsInsert)
                dataSet->Post();
            else
                ShowEditor();
            break;
        case Qt::Key_F2: ShowEditor(); break;
        default: {
            const QString text = event->text();
            if (!ctrl && !text.isEmpty() && text.at(0).isPrint())
                StartTyping(text);
            else
                event->ignore();
        }
        }
    });
}

// Partial deltas from fine-grained wheels accumulate until they make a notch: three deltas of 40
// move one record, on the third. Integer division keeps the sign, so -130 gives one notch back and
// leaves -10. A positive delta moves toward the first record.
void TDBGrid::wheelEvent(QWheelEvent* event) {
    // One record a notch, as data grids have always scrolled.
    FWheelRemainder += event->angleDelta().y();
    const int notches = FWheelRemainder / kWheelNotch;
    FWheelRemainder -= notches * kWheelNotch;
    if (notches != 0)
        ReportExceptions([&] { MoveBy(-notches); });
    event->accept();
}

// A press on a resize border only starts the drag. Focus is noted before it is taken, so the first
// click into an unfocused grid never opens the editor. The dataset moves by the difference between
// the clicked row and the active buffer row. A click right of the last column keeps the selected
// column, and a click below the buffered rows does nothing.
void TDBGrid::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    const int border = ResizeBorderAt(pos);
    if (border >= 0) {
        FResizingColumn = border;
        FResizeStartX = pos.x();
        FResizeStartWidth = FColumns[static_cast<size_t>(border)].Width;
        return;
    }
    const bool hadFocus = hasFocus();
    setFocus(Qt::MouseFocusReason);
    if (!FLink->Active() || pos.y() < TitleHeight())
        return;
    const int row = (pos.y() - TitleHeight()) / RowHeight();
    const int column = ColumnAt(pos.x());
    if (row >= FLink->RecordCount())
        return;
    ReportExceptions([&] {
        const bool sameCell = row == FLink->ActiveRecord() && column == FSelectedIndex;
        if (row != FLink->ActiveRecord())
            MoveBy(row - FLink->ActiveRecord());
        if (column >= 0)
            SetSelectedIndex(column);
        // A click on the current cell of a focused grid opens its editor.
        if (sameCell && hadFocus)
            ShowEditor();
    });
}

// While dragging, the width follows the mouse from where the press began, never below
// kMinColumnWidth. Width 80, pressed at x 200 and now at 170, gives 50.
void TDBGrid::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (FResizingColumn >= 0) {
        FColumns[static_cast<size_t>(FResizingColumn)].Width =
            std::max(kMinColumnWidth, FResizeStartWidth + pos.x() - FResizeStartX);
        UpdateScrollBars();
        PlaceEditor();
        viewport()->update();
        return;
    }
    if (ResizeBorderAt(pos) >= 0)
        viewport()->setCursor(Qt::SplitHCursor);
    else
        viewport()->unsetCursor();
}

// Ends any column drag; otherwise has no effect.
void TDBGrid::mouseReleaseEvent(QMouseEvent*) {
    FResizingColumn = -1;
}

// A double-click anywhere below the titles opens the editor on the current cell.
void TDBGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && event->position().y() >= TitleHeight())
        ReportExceptions([&] { ShowEditor(); });
}

void TDBGrid::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
    // Leaving the grid gives up a new record nobody has typed into.
    QWidget* next = QApplication::focusWidget();
    TDataSet* dataSet = ActiveDataSet();
    // Focus moving into the grid's own editor or another of its children does not count as
    // leaving.
    if ((FOptions & dgCancelOnExit) && dataSet && dataSet->State() == dsInsert && !dataSet->Modified() &&
        !FEditorModified && (!next || (next != FEditor && !isAncestorOf(next))))
        ReportExceptions([&] { dataSet->Cancel(); });
}

// The in-place editor.

bool TDBGrid::CanEditCell() const {
    TDataSet* dataSet = ActiveDataSet();
    if (!dataSet || !(FOptions & dgEditing) || FReadOnly || FColumns.empty())
        return false;
    const TColumn& column = FColumns[static_cast<size_t>(FSelectedIndex)];
    return column.Field && !column.ReadOnly && !column.Field->IsBlob() && column.Field->CanModify();
}

// Null while the editor is hidden, even once it exists.
QLineEdit* TDBGrid::InplaceEditor() const {
    return FEditorShown ? FEditor : nullptr;
}

// Does nothing when the editor is already shown, when the cell cannot be edited or when the link
// cannot enter edit mode. The line edit is created once as a child of the viewport, and its key
// presses pass through eventFilter to HandleEditorKey. String fields limit the text to the field
// size, others to 32767 characters. The text starts selected, so typing replaces it.
void TDBGrid::ShowEditor() {
    if (FEditorShown || !CanEditCell() || !FLink->Edit())
        return;
    if (!FEditor) {
        FEditor = new QLineEdit(viewport());
        FEditor->setFrame(false);
        FEditor->installEventFilter(this);
        connect(FEditor, &QLineEdit::textEdited, this, [this] { FEditorModified = true; });
    }
    FEditorField = FColumns[static_cast<size_t>(FSelectedIndex)].Field;
    FEditor->setMaxLength(FEditorField->DataType() == ftString || FEditorField->DataType() == ftWideString
                              ? FEditorField->Size()
                              : 32767);
    FEditor->setText(ToQString(FEditorField->AsString()));
    FEditor->selectAll();
    FEditorModified = false;
    FEditorShown = true;
    PlaceEditor();
    FEditor->show();
    FEditor->setFocus();
    viewport()->update();
}

// setText emits no textEdited, so the flag is set by hand; otherwise WriteEditor would skip the
// typed character. The text is cut to the editor's maximum length.
void TDBGrid::StartTyping(const QString& text) {
    if (!CanEditCell())
        return;
    ShowEditor();
    if (!FEditorShown)
        return;
    // The typed character replaces the cell's text, as in any grid.
    FEditor->setText(text.left(FEditor->maxLength()));
    FEditorModified = true;
}

void TDBGrid::PlaceEditor() {
    if (!FEditorShown)
        return;
    const int row = FLink->ActiveRecord();
    // One pixel inside the cell on the active buffered row.
    FEditor->setGeometry(CellRect(row, FSelectedIndex).adjusted(1, 1, -1, -1));
}

// Discards unwritten text; callers that keep it call WriteEditor first. Focus goes back to the
// grid when the editor held it, so the keyboard stays there.
void TDBGrid::HideEditor() {
    if (!FEditorShown)
        return;
    const bool hadFocus = FEditor->hasFocus();
    FEditorShown = false;
    FEditorModified = false;
    FEditorField = nullptr;
    FEditor->hide();
    if (hadFocus)
        setFocus();
    viewport()->update();
}

// Writes only text the user changed. The flag is cleared only after SetAsString returns, so text
// that a field rejects with an exception stays pending.
void TDBGrid::WriteEditor() {
    if (!FEditorShown || !FEditorModified || !FEditorField)
        return;
    FEditorField->SetAsString(FEditor->text().toStdU16String());
    FEditorModified = false;
}

// True means the key is consumed and the editor never sees it. Esc cancels the dataset, whose
// editing change then closes the editor, and Enter writes the text before posting. Vertical keys
// go to the grid's own handler; Left and Right stay with the editor for the caret.
bool TDBGrid::HandleEditorKey(QKeyEvent* event) {
    TDataSet* dataSet = ActiveDataSet();
    if (!dataSet)
        return false;
    switch (event->key()) {
    case Qt::Key_Escape:
        ReportExceptions([&] { dataSet->Cancel(); });
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        ReportExceptions([&] {
            WriteEditor();
            dataSet->Post();
        });
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        keyPressEvent(event);
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return focusNextPrevChild(event->key() == Qt::Key_Tab);
    default: return false;
    }
}

bool TDBGrid::focusNextPrevChild(bool next) {
    // Tab moves between the cells of a row; past the first or last one it
    // leaves the grid.
    const int target = FSelectedIndex + (next ? 1 : -1);
    // Without dgTabs, with no active dataset, or past either end, focus moves on as for any
    // widget.
    if ((FOptions & dgTabs) && FLink->Active() && target >= 0 && target < ColumnCount()) {
        ReportExceptions([&] { SetSelectedIndex(target); });
        return true;
    }
    return QAbstractScrollArea::focusNextPrevChild(next);
}

// Only the editor's key presses are intercepted. When HandleEditorKey returns false, the editor
// handles the key itself.
bool TDBGrid::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FEditor && event->type() == QEvent::KeyPress)
        return HandleEditorKey(static_cast<QKeyEvent*>(event));
    return QAbstractScrollArea::eventFilter(watched, event);
}
