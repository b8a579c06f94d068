// Lexorda: the German–Hungarian dictionary.
#include "app/Startup.h"
#include "app/Unit1.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    PrepareApplication();

    // The windows, in creation order; the first one is the main window.
    // TForm2, TForm7, TForm6, TForm5 and TForm8 follow TForm1 in this order.
    TForm1 form1;
    app.SetMainForm(&form1);

    form1.show();
    return app.exec();
}
