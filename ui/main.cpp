// zentiq-traceroute: the desktop program.

#include <QApplication>

#include "ui/start_up.h"

int main(int argc, char** argv) {
  // Preparation comes before the application object, set-up after it, and the run's result becomes
  // the exit code.
  PrepareProgram(argc, argv);
  QApplication app(argc, argv);
  SetUpApplication(app);
  return RunProgram(app);
}
