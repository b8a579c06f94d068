// TDBGrid: a grid bound to a data source. It paints the dataset's buffer
// window itself, one row a buffer, and asks the dataset for as many buffers as
// it has whole rows on screen, so it never reads more records than it shows.
// Columns name a field, a title, a width and colours; without columns the
// grid shows every visible field. Editable grids put the dataset into edit
// mode when the user types into a cell; the typing happens in a line edit
// over the cell, written to the field when the row is left or posted.
//
// The vertical scroll bar follows the record number when the dataset knows
// it (proportional); otherwise it has three positions: top, middle, bottom.
#pragma once

#include "platform/dataset/DataSource.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QString>

#include <memory>
#include <vector>

class QLineEdit;
class TField;
class TGridDataLink;

enum TDBGridOption : unsigned {
    dgEditing = 1u << 0,
    dgTitles = 1u << 1,
    dgIndicator = 1u << 2,
    dgColumnResize = 1u << 3,
    dgColLines = 1u << 4,
    dgRowLines = 1u << 5,
    dgTabs = 1u << 6,
    dgConfirmDelete = 1u << 7,
    dgCancelOnExit = 1u << 8,
    dgAlwaysShowSelection = 1u << 9,
};
inline constexpr unsigned kDefaultGridOptions =
    dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines | dgTabs | dgConfirmDelete | dgCancelOnExit;

struct TColumn {
    QString FieldName;
    QString Title;          // empty: the field's display label
    int Width = 64;         // pixels
    QColor Color;           // cell background; invalid: the palette's base
    QColor FontColor;       // cell text; invalid: the palette's text
    bool TitleBold = false;
    QColor TitleColor;      // invalid: the palette's button text
    bool ReadOnly = false;
    TField* Field = nullptr;  // found when the dataset opens
};

class TDBGrid : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TDBGrid(QWidget* parent = nullptr);
    ~TDBGrid() override;

    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* source);

    // Columns set here stay; with none the grid makes one per visible field.
    TColumn& AddColumn(const QString& fieldName, const QString& title, int width);
    int ColumnCount() const { return static_cast<int>(FColumns.size()); }
    TColumn& Column(int index) { return FColumns.at(static_cast<size_t>(index)); }

    unsigned Options() const { return FOptions; }
    void SetOptions(unsigned options);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value);

    int SelectedIndex() const { return FSelectedIndex; }
    void SetSelectedIndex(int column);
    // Whole data rows that fit; the dataset keeps as many buffers.
    int VisibleRowCount() const;
    int RowHeight() const;
    int TitleHeight() const;
    int IndicatorWidth() const;
    // The cell's rectangle in the viewport (row counted in the buffer window).
    QRect CellRect(int row, int column) const;

    // The in-place editor while it is shown, else nullptr.
    QLineEdit* InplaceEditor() const;
    void ShowEditor();
    // Writes the editor's text into its field (the dataset stays in edit mode).
    void WriteEditor();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    friend class TGridDataLink;

    // From the data link.
    void LinkActiveChanged();
    void LinkDataChanged();
    void LinkRecordChanged(TField* field);
    void LinkEditingChanged();
    void LinkUpdateData();

    TDataSet* ActiveDataSet() const;
    bool CanEditCell() const;
    void BuildDefaultColumns();
    void BindColumns();
    void UpdateRowCount();
    void UpdateScrollBars();
    void ScrollBarAction(int action);
    void MoveBy(int distance);
    void MoveColumn(int delta);
    void StartTyping(const QString& text);
    void PlaceEditor();
    void HideEditor();
    bool HandleEditorKey(QKeyEvent* event);
    void DeleteRecord();
    int ColumnLeft(int column) const;
    int ColumnAt(int x) const;
    int ResizeBorderAt(const QPoint& pos) const;
    QString CellText(int row, int column) const;

    std::unique_ptr<TGridDataLink> FLink;
    std::vector<TColumn> FColumns;
    bool FDefaultColumns = false;
    unsigned FOptions = kDefaultGridOptions;
    bool FReadOnly = false;
    int FSelectedIndex = 0;
    QLineEdit* FEditor = nullptr;
    bool FEditorShown = false;
    bool FEditorModified = false;
    TField* FEditorField = nullptr;
    int FResizingColumn = -1;
    int FResizeStartX = 0;
    int FResizeStartWidth = 0;
    int FWheelRemainder = 0;
};
