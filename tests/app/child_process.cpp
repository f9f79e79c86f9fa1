/*
 * Runs a program to its end and hands back what it wrote and how it ended. RunChild builds the
 * environment and arguments as strings, points arrays into them, spawns, drains both pipes and
 * then waits. If a pipe or the spawn fails, it records a test failure and returns with status
 * still -1, which Exited matches to no code.
 */
#include "tests/app/child_process.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pelorin::testing {
namespace {

bool Unset(const std::string& entry, const std::vector<std::string>& unset) {
  const std::string name = entry.substr(0, entry.find('='));
  for (const std::string& u : unset) {
    // "LC_" takes LC_ALL with it, while "LANG" leaves LANGUAGE alone, as it has no final '_'.
    if (!u.empty() && u.back() == '_' ? name.rfind(u, 0) == 0 : name == u) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool ChildResult::Exited(int code) const {
  return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& unset, const std::vector<std::string>& set) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!Unset(*e, unset)) {
      env.emplace_back(*e);
    }
  }
  // Added after the filter, so a name may stand in both lists: the inherited value goes, the new
  // one stays.
  env.insert(env.end(), set.begin(), set.end());
  std::vector<char*> envp;
  for (std::string& entry : env) {
    // These pointers reach into env's strings, so env must not change from here until the spawn.
    envp.push_back(entry.data());
  }
  envp.push_back(nullptr);
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argStrings) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);

  ChildResult result;
  int out[2];
  int err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) {
    ADD_FAILURE() << "pipe";
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  pid_t pid = -1;
  const int spawned =
      ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  // The parent's write ends must be closed too, or the reads below would never meet end of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  if (spawned != 0) {
    ::close(out[0]);
    ::close(err[0]);
    ADD_FAILURE() << "cannot start " << program;
    return result;
  }
  // Both pipes at once: a child that fills one while we wait on the other would never end.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0 && ::poll(fds, 2, -1) >= 0) {
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) {
        continue;
      }
      char buffer[4096];
      const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[k]->append(buffer, static_cast<std::size_t>(n));
      } else {
        ::close(fds[k].fd);
        // poll skips a negative descriptor, so the finished pipe stays in its slot.
        fds[k].fd = -1;
        --open;
      }
    }
  }
  ::waitpid(pid, &result.status, 0);
  return result;
}

}  // namespace pelorin::testing
