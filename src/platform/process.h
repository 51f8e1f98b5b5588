// The running process: its arguments, replacing it, ending it, signals.
#pragma once

#include <csignal>
#include <string>
#include <vector>

#include "platform/sys_error.h"

namespace cb::platform {

class Process {
 public:
  virtual ~Process() = default;

  // The program's own arguments, argv[1] onwards, unchanged.
  virtual const std::vector<std::string>& arguments() const = 0;
  // Replaces the process image by `path` (execve itself, never a
  // path-searching variant) with these argv and a copy of the environment.
  // Returns only when the system refuses, or with SysError::interrupted when
  // a terminating signal is pending: then nothing is started.
  virtual SysError execute(const std::string& path, const std::vector<std::string>& argv) = 0;
  // Ends the process with the status; by the signal instead when a
  // terminating signal is pending.
  [[noreturn]] virtual void exit(int status) = 0;

  // Installs the handlers: SIGPIPE and SIGXFSZ ignored; SIGINT, SIGTERM,
  // SIGHUP, SIGQUIT and every other signal that would end the process noted
  // for the main flow; SIGTSTP/SIGCONT give the terminal back and take it
  // again; a fault gives the terminal back and ends the process by it.
  virtual void install_signal_handlers() = 0;
  // The terminating signal caught so far, or 0.
  virtual int pending_signal() = 0;
  // Not 0 while a signal waits for the main flow (a terminating one, or a
  // stop asked for while it was busy); the run reads it at every step.
  virtual const volatile std::sig_atomic_t& signal_attention() = 0;
  // A stop (SIGTSTP) waits for the main flow.
  virtual bool stop_requested() = 0;
  // Serves it: the terminal given back, stopped until SIGCONT, taken again.
  virtual void stop() = 0;
  // Ends the process by that signal, with its default action.
  [[noreturn]] virtual void end_by_signal(int signal) = 0;
};

}  // namespace cb::platform
