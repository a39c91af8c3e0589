// MainController.exe: the stand-in XEL2 client (see main_controller.h).
#include "maincontroller/main_controller.h"

int main(int argc, char** argv) {
  return xel2::maincontroller::RunMainController(argc, argv);
}
