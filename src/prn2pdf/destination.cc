#include "prn2pdf/destination.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "prn2pdf/failure.h"

namespace cb::prn2pdf {

namespace {

constexpr std::size_t buffer_size = 64 * 1024;

// The names a signal handler removes: plain arrays, and flags that say
// whether each name is still ours. The temporary file, and the target
// while it is being filled by a copy.
char temp_for_signals[PATH_MAX];
volatile sig_atomic_t temp_live = 0;
char target_for_signals[PATH_MAX];
volatile sig_atomic_t target_live = 0;

// Signals whose default action ends the process; each removes the
// temporary file first and then ends the process by the same signal.
// Signals ignored at start stay ignored.
constexpr int ending_signals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1,
                                  SIGUSR2, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGXCPU};

extern "C" void remove_temp_and_die(int sig) {
  if (temp_live) unlink(temp_for_signals);
  if (target_live) unlink(target_for_signals);
  temp_live = 0;
  target_live = 0;
  signal(sig, SIG_DFL);
  raise(sig);  // delivered when the handler returns and the signal is unblocked
}

}  // namespace

void Destination::catch_signals() {
  auto install = [](int sig) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = remove_temp_and_die;
    sigfillset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  };
  for (const int sig : ending_signals) install(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) install(sig);
}

namespace {

sigset_t block_ending_signals() {
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  return old;
}

bool write_all(int fd, const unsigned char* p, std::size_t n, int& error) {
  while (n > 0) {
    const ssize_t done = ::write(fd, p, n);
    if (done < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    p += done;
    n -= static_cast<std::size_t>(done);
  }
  return true;
}

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

Destination::Destination() : name_("standard output") { buffer_.reserve(buffer_size); }

void Destination::refuse_existing(const std::string& path) {
  struct stat st {};
  if (path.empty()) throw Failure("-o needs a file name");
  if (lstat(path.c_str(), &st) == 0) {
    throw Failure(path + " exists already; -o never writes over a file");
  }
  if (errno != ENOENT) throw Failure(with_reason(path, errno));
}

Destination::Destination(const std::string& path) : name_(path) {
  refuse_existing(path);
  buffer_.reserve(buffer_size);
  // A hidden name beside the file, of at most 255 bytes.
  const auto slash = path.rfind('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string temp = folder + "." + base.substr(0, 200) + ".XXXXXX";
  if (temp.size() >= sizeof temp_for_signals) throw Failure(with_reason(path, ENAMETOOLONG));
  const sigset_t old = block_ending_signals();
  std::memcpy(temp_for_signals, temp.c_str(), temp.size() + 1);
  fd_ = mkstemp(temp_for_signals);
  const int error = errno;
  if (fd_ >= 0) {
    temp_ = temp_for_signals;
    temp_live = 1;
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (fd_ < 0) throw Failure(with_reason("creating a file in " + folder_of(path), error));
}

Destination::~Destination() {
  if (temp_.empty()) return;
  if (fd_ >= 0) close(fd_);
  if (!committed_) {
    const sigset_t old = block_ending_signals();
    unlink(temp_.c_str());
    temp_live = 0;
    sigprocmask(SIG_SETMASK, &old, nullptr);
  }
}

void Destination::abandon() {
  if (error_ == 0) error_ = ECANCELED;
  buffer_.clear();
}

bool Destination::flush() {
  if (error_ != 0) return false;
  const bool ok = write_all(fd_, buffer_.data(), buffer_.size(), error_);
  buffer_.clear();
  return ok;
}

bool Destination::write(const void* bytes, std::size_t size) {
  if (error_ != 0) return false;
  const auto* p = static_cast<const unsigned char*>(bytes);
  if (buffer_.size() + size > buffer_size) {
    if (!flush()) return false;
    if (size >= buffer_size) return write_all(fd_, p, size, error_);
  }
  buffer_.insert(buffer_.end(), p, p + size);
  return true;
}

void Destination::commit() {
  if (!flush()) throw Failure(with_reason("writing " + name_, error_));
  if (temp_.empty()) return;
  // The new file gets the mode a new file gets from the umask, not mkstemp's 0600.
  const mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd_, 0666 & ~mask) != 0) throw Failure(with_reason("writing " + name_, errno));
  if (fsync(fd_) != 0 && errno != EINVAL) throw Failure(with_reason("writing " + name_, errno));
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0 && errno != EINTR) throw Failure(with_reason("writing " + name_, errno));

  // Renamed without overwriting: a file that appeared under the name since
  // the start is left as it is, and this one is removed.
  const sigset_t old = block_ending_signals();
  int error = renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, name_.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
  if (error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EPERM) {
    // A file system without the flag: a hard link cannot overwrite either.
    error = link(temp_.c_str(), name_.c_str()) == 0 ? 0 : errno;
    if (error == EPERM || error == ENOTSUP || error == ENOSYS || error == EMLINK) {
      // Nor links (FUSE, some network shares): the name is taken by a new
      // file of our own, and the PDF copied into it.
      error = copy_to_new_file(old);
    }
    if (error == 0) unlink(temp_.c_str());
  }
  if (error == 0) {
    committed_ = true;
    temp_live = 0;
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (error != 0) {
    if (error == EEXIST) throw Failure(name_ + " appeared while it was being written, and is left as it is");
    throw Failure(with_reason("naming " + name_, error));
  }
}

int Destination::copy_to_new_file(const sigset_t& unblocked) {
  if (name_.size() >= sizeof target_for_signals) return ENAMETOOLONG;
  const int source = open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return errno;
  // Signals are blocked here: the names are set before one can strike.
  const int target = open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (target < 0) {
    const int error = errno;
    close(source);
    return error;
  }
  std::memcpy(target_for_signals, name_.c_str(), name_.size() + 1);
  target_live = 1;
  // A signal may end a long copy; the handler then removes both files.
  sigset_t blocked;
  sigprocmask(SIG_SETMASK, &unblocked, &blocked);
  int error = 0;
  std::vector<unsigned char> piece(buffer_size);
  while (error == 0) {
    const ssize_t got = ::read(source, piece.data(), piece.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      error = got < 0 ? errno : 0;
      break;
    }
    write_all(target, piece.data(), static_cast<std::size_t>(got), error);
  }
  if (error == 0 && fsync(target) != 0 && errno != EINVAL) error = errno;
  if (close(target) != 0 && error == 0 && errno != EINTR) error = errno;
  close(source);
  sigprocmask(SIG_SETMASK, &blocked, nullptr);
  if (error != 0) {
    unlink(name_.c_str());
    // A name we could create but not fill is not "appeared meanwhile".
    if (error == EEXIST) error = EIO;
  }
  target_live = 0;
  return error;
}

}  // namespace cb::prn2pdf
