// The Hungarian term search window: searches the index HUN.
#pragma once

#include "app/SearchWindow.h"

class TForm8 : public TSearchForm {
    Q_OBJECT

public:
    explicit TForm8(TForm1& form1);
};
