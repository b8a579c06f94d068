/*
 * Builds the German search window by giving TSearchForm settings that search the DEU index and
 * show the German and Hungarian columns.
 */
#include "app/Unit5.h"

namespace {

const TSearchWindowSettings kGermanSearch = {
    "Form5",
    " Német kifejezés keresése:",
    "DEU",
    "Keresendő német kifejezés|Keresendő német kifejezés megadása !",
    "DEU",
    "Német",
    "HUN",
    "Magyar",
};

}  // namespace

TForm5::TForm5(TForm1& form1) : TSearchForm(form1, kGermanSearch) {}
