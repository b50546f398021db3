// vlTRPrintQ: the service program (service/program.cpp).
#include "service/service.h"

int main(int argc, char **argv) {
  return vltr::service::RunServiceProgram(argc, argv);
}
