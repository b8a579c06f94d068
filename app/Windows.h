// The dictionary's windows in their creation order, the main window first and
// each window linked to the ones it opens; the program and the screenshot
// renderer create them the same way.
#pragma once

#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/Unit5.h"
#include "app/Unit6.h"
#include "app/Unit7.h"
#include "app/Unit8.h"

class TApplication;

struct TDictionaryWindows {
    explicit TDictionaryWindows(TApplication& app);

    TForm1 Form1;
    TForm2 Form2;
    TForm7 Form7;
    TForm6 Form6;
    TForm5 Form5;
    TForm8 Form8;
};
