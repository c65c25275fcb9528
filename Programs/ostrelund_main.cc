// The ostrelund command-line program: fits transformation models to interval-censored data.
#include "GenericUtils/platform_utils.h"
#include "Programs/run_driver.h"

int main(int argc, char** argv) {
  // A run stopped by a signal or by the file-size limit leaves no partly written results file.
  platform_utils::RemoveTemporaryFileOnTerminatingSignals();
  return RunOstrelundToExit(argc, argv, DefaultRunEngineCalls());
}
