// ZpxReader: the reader for the air-flow instrument.
#include "KxAppMain.h"
#include "UFrmVqr_Main.h"

int main(int argc, char** argv) {
  // After the basic module: the link, the diagram-editor and printing modules, the main window
  // (the main form), and the chart and table windows that stay hidden.
  return KxApp_Run(argc, argv, KxMain_CreateModulesAndWindows);
}
