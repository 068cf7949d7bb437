#include "contbld/driver/driver.h"
#include "platform/process.h"
#include "screen/console.h"
#include "screen/popup.h"

int main(int argc, char** argv) {
  SetCommandLine(argc, argv);
  return RunContbld();
}
