#pragma once
// A file whose reads stall, as on a network file system that stops
// answering: through the kernel's file access permission events, every read
// of the file by any thread but the first one to read it waits in the kernel,
// in the read call itself, until the stall ends. The first reader (the
// host's file sniffer, which runs before the module's worker exists) goes on.
// Any process's reads are held, so a child process can be made to stall.
//
// The events need the right to administer the system (CI runs as root);
// Error() says why the stall could not be set up.

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

class TReadStall {
 public:
  explicit TReadStall(const std::string& path) {
    events_ = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_REPORT_TID, O_RDONLY | O_CLOEXEC);
    if (events_ < 0) {
      error_ = std::string("no file access events: ") + std::strerror(errno);
      return;
    }
    if (fanotify_mark(events_, FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD, path.c_str()) != 0) {
      error_ = std::string("no read permission events for ") + path + ": " + std::strerror(errno);
      return;
    }
    stop_ = eventfd(0, EFD_CLOEXEC);
    listener_ = std::thread([this] { Listen(); });
  }
  ~TReadStall() { End(); }
  TReadStall(const TReadStall&) = delete;
  TReadStall& operator=(const TReadStall&) = delete;

  // Ends the stall: the held reads go on, and no read waits any more (closing
  // the events lets every pending one go and removes the mark).
  void End() {
    if (listener_.joinable()) {
      const uint64_t one = 1;
      static_cast<void>(write(stop_, &one, sizeof one));
      listener_.join();
    }
    for (const int held : held_) close(held);
    held_.clear();
    if (stop_ >= 0) close(stop_);
    if (events_ >= 0) close(events_);
    stop_ = events_ = -1;
  }

  // Empty when the stall is set up.
  const std::string& Error() const { return error_; }
  // The reads held so far (none goes on before the stall ends).
  int HeldReads() const { return heldCount_.load(); }

 private:
  void Listen() {
    pollfd waits[] = {{events_, POLLIN, 0}, {stop_, POLLIN, 0}};
    while (poll(waits, 2, -1) >= 0 && !(waits[1].revents & POLLIN)) {
      if (!(waits[0].revents & POLLIN)) continue;
      alignas(fanotify_event_metadata) char buffer[4096];
      const ssize_t got = read(events_, buffer, sizeof buffer);
      auto* event = reinterpret_cast<const fanotify_event_metadata*>(buffer);
      for (ssize_t left = got; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) Take(*event);
    }
  }

  void Take(const fanotify_event_metadata& event) {
    if (firstReader_ == 0) firstReader_ = event.pid;
    if (event.pid != firstReader_) {
      held_.push_back(event.fd);
      ++heldCount_;
      return;
    }
    const fanotify_response response{event.fd, FAN_ALLOW};
    static_cast<void>(write(events_, &response, sizeof response));
    close(event.fd);
  }

  int events_ = -1;
  int stop_ = -1;
  std::string error_;
  pid_t firstReader_ = 0;    // a thread ID: the events report the reading thread
  std::vector<int> held_;    // the held reads' event descriptors, listener's until it ends
  std::atomic<int> heldCount_{0};
  std::thread listener_;
};
