/*
 * Members are built in declaration order, so Form1 exists before the others take it; the pointers
 * are linked afterwards.
 */
#include "app/Windows.h"

#include "platform/ui/Application.h"

TDictionaryWindows::TDictionaryWindows(TApplication& app)
    : Form2(Form1, &Form1), Form7(&Form1), Form6(&Form1), Form5(Form1), Form8(Form1) {
    app.SetMainForm(&Form1);
    Form1.Form2 = &Form2;
    Form1.Form7 = &Form7;
    Form1.Form6 = &Form6;
    Form2.SetFilterWindow(&Form6);
    Form1.Form5 = &Form5;
    Form1.Form8 = &Form8;
}
