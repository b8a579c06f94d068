// The German term search window: searches the index DEU.
#pragma once

#include "app/SearchWindow.h"

class TForm5 : public TSearchForm {
    Q_OBJECT

public:
    explicit TForm5(TForm1& form1);
};
