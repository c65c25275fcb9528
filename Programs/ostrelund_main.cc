// The ostrelund command-line program: fits transformation models to interval-censored data.
#include "Programs/run_driver.h"

int main(int argc, char** argv) { return RunOstrelund(argc, argv, DefaultRunEngineCalls()); }
