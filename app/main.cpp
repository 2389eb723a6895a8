// ZpxReader: the reader for the air-flow instrument.
#include "KxAppMain.h"
#include "KxAppRegistry.h"

int main(int argc, char** argv) {
  return KxApp_Run(argc, argv, [](TKxAppRegistry& app) {
    // The modules and windows after the basic data module, in this order; each line creates one
    // and sets its global reference. The first window created becomes the main form.
    //   app.Create(&DmKx_COM_Commander);   // instrument link (UDmKx_COM_Commander.h)
    //   app.Create(&DmKxDiagramEditor);    // diagram-editor module
    //   app.Create(&DmDxPrinting);         // printing module
    //   app.Create(&FrmKxMain);            // main window (UFrmKxMain.h)
    //   app.Create(&FrmDxChart);           // chart window, kept hidden
    //   app.Create(&FrmDxTable);           // table window, kept hidden
    (void)app;
  });
}
