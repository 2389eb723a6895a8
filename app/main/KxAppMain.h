#pragma once
// The program's main block: module start-up code, application object, port manager,
// KxGlobal_Initialize, the caller's modules and windows, the message loop, and the shutdown in
// the reverse order. SIGTERM, SIGINT and SIGHUP close the main form through its ordinary close.
#include <functional>

class TKxAppRegistry;

// Creates the modules and windows that follow the basic data module, in their order, through
// the registry (app.Create(&Global)). The first window created is the main form.
using TKxCreateModulesAndWindows = std::function<void(TKxAppRegistry& app)>;

// Runs the program; the exit status: 0 after a normal end, 1 when start-up failed (the error was
// shown and logged) or when no display could be opened (said in one line on stderr).
int KxApp_Run(int argc, char** argv, const TKxCreateModulesAndWindows& create);
