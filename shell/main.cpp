// The window program: one main window per machine.
#include "platform/memory_use.h"
#include "shell/salvor_app.h"

int main(int argc, char** argv) {
  keelmend::platform::KeepLargeBlocksApart();
  keelmend::CSalvorApp app(argc, argv);
  if (!app.InitInstance()) return 1;
  return app.exec();
}
