// The running process: its arguments, handing it over to another program,
// ending it, and the events that end it from outside (signals, a console's
// Ctrl+C).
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
  // Starts the program file `path` exactly (never searching a path) with a
  // copy of the environment and the standard handles. `argv` is that path,
  // then arguments(): a system that passes arguments one by one gets them so;
  // one whose command line is a single string gets this program's own
  // command-line tail unchanged instead. Where the system can replace the
  // running program (execve), this process becomes it; where it cannot, the
  // program runs as a child in the same console, this process waits for it
  // and ends with its exit status. Returns only when the system refuses, or
  // with SysError::interrupted when a terminating signal is pending: then
  // nothing is started.
  virtual SysError execute(const std::string& path, const std::vector<std::string>& argv) = 0;
  // Ends the process with the status; by the terminating signal instead when
  // one is pending.
  [[noreturn]] virtual void exit(int status) = 0;

  // A terminating signal is what ends a program from outside: on POSIX
  // SIGINT, SIGTERM, SIGHUP, SIGQUIT and every other signal that would end
  // the process; on Windows Ctrl+C, Ctrl+Break and the console closed.
  //
  // Installs the handlers: each terminating signal noted for the main flow;
  // on POSIX, SIGPIPE and SIGXFSZ ignored, and SIGTSTP/SIGCONT give the
  // terminal back and take it again; a fault (a fault signal, an unhandled
  // exception) gives the terminal back and ends the process as it would.
  //
  // From then on `attention` is not 0 while a signal waits for the main
  // flow (a terminating one, or a stop asked for while it was busy): the
  // run owns it and reads it at its steps, with one load. It is set from a
  // signal handler or from the system's handler thread, and it must last
  // until the process ends.
  virtual void install_signal_handlers(volatile std::sig_atomic_t& attention) = 0;
  // The terminating signal caught so far, as this platform names it (a
  // signal number, a console event's own code), or 0.
  virtual int pending_signal() = 0;
  // A stop (SIGTSTP) waits for the main flow; never where there is no job
  // control.
  virtual bool stop_requested() = 0;
  // Serves it: the terminal given back, stopped until SIGCONT, taken again.
  virtual void stop() = 0;
  // Ends the process as that terminating signal ends a program here: by the
  // signal with its default action; with STATUS_CONTROL_C_EXIT on Windows.
  [[noreturn]] virtual void end_by_signal(int signal) = 0;
};

}  // namespace cb::platform
