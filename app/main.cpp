// Lexorda: the German–Hungarian dictionary.
#include "app/Startup.h"
#include "app/Unit1.h"
#include "app/Unit5.h"
#include "app/Unit6.h"
#include "app/Unit7.h"
#include "app/Unit8.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    PrepareApplication();

    // The windows, in creation order; the first one is the main window.
    TForm1 form1;
    app.SetMainForm(&form1);
    // TForm2 follows here.
    TForm7 form7(&form1);
    form1.Form7 = &form7;
    TForm6 form6(&form1);
    form1.Form6 = &form6;
    TForm5 form5(form1);
    form1.Form5 = &form5;
    TForm8 form8(form1);
    form1.Form8 = &form8;

    form1.show();
    return app.exec();
}
