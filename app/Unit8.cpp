/*
 * Makes the Hungarian search window a search form that differs from the others only in its
 * settings record.
 */
#include "app/Unit8.h"

namespace {

const TSearchWindowSettings kHungarianSearch = {
    "Form8",
    " Magyar kifejezés keresése:",
    "HUN",
    "Keresendő magyar kifejezés|Keresendő magyar kifejezés megadása !",
    "HUN",
    "Magyar",
    "DEU",
    "Német",
};

}  // namespace

TForm8::TForm8(TForm1& form1) : TSearchForm(form1, kHungarianSearch) {}
