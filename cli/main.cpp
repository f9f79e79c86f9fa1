// pelorin-cli: the conversion run of the Pelorin window, from a terminal.
#include <csignal>
#include <string>
#include <vector>

#include "cli/cli_run.h"

int main(int argc, char** argv) {
  // A terminal that goes away must not end a run between a copy and its source's deletion.
  std::signal(SIGPIPE, SIG_IGN);
  pelorin::cli::CatchStopSignals();
  return pelorin::cli::Main(std::vector<std::string>(argv + 1, argv + argc));
}
