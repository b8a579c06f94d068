// A window of the data-aware controls over a word list of a million entries,
// laid out as the maintenance window will be: navigator, grid, description.
#pragma once

#include "platform/dataset/DataSource.h"
#include "platform/dataset/MemoryDataSet.h"

#include <QWidget>

class TDataControlsWindow : public QWidget {
public:
    explicit TDataControlsWindow(QWidget* parent = nullptr);
    ~TDataControlsWindow() override;

private:
    TMemoryDataSet FDataSet;
    TDataSource FSource{&FDataSet};
};
