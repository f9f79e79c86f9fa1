// A program started as a child with an environment of the test's making, its standard output
// and error read whole.
#pragma once

#include <string>
#include <vector>

namespace pelorin::testing {

struct ChildResult {
  int status = -1;  // as waitpid gives it
  std::string out;
  std::string err;
  bool Exited(int code) const;
};

// `program` with `args`, in this process's environment without the variables named in `unset`
// (a name ending in '_' stands for every variable that begins with it) and with `set`
// ("NAME=value") added.
ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& unset, const std::vector<std::string>& set);

}  // namespace pelorin::testing
