/*
 * Serves the text or image this program puts on the X11 clipboard, and on demand on PRIMARY, to
 * other programs from one detached thread with its own connection. A write builds its formats on
 * the calling thread, queues them as a Job and waits in submit while run takes the selection.
 * Requests are then answered from an immutable snapshot: small data at once, large data piece by
 * piece as the requestor deletes the property. The snapshot and the job queue are shared under
 * mutex_, while transfers and PRIMARY belong to the owner thread. Once the connection breaks, the
 * owner stays dead and later writes fail.
 */
#include "platform/x11/clipboard_owner.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/clipboard.hpp"
#include "platform/codecs/bmp_codec.hpp"
#include "platform/codecs/png_codec.hpp"
#include "platform/codecs/text_encoding.hpp"
#include "platform/x11/clip_connection.hpp"

namespace quorvelin::platform {
namespace clip {
namespace {

using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// Data above this size goes out in pieces (INCR), each piece at most kPieceBytes.
constexpr std::size_t kIncrThreshold = 1024 * 1024;
constexpr std::size_t kPieceBytes = 256 * 1024;
// An incremental transfer whose requestor stops asking is dropped after this long.
constexpr auto kTransferIdle = std::chrono::seconds(5);
// How long a writer waits for the owner thread to take the selection.
constexpr auto kWriteTimeout = std::chrono::seconds(3);

// The target doubles as the type of the property that carries the data. Formats with equal bytes
// can share one buffer, as the two UTF-8 targets of a text do.
struct Format {
  xcb_atom_t target;
  Bytes data;
};

// What the owner thread serves: the formats, and the content for in-process reads.
struct Served {
  std::shared_ptr<const OwnedContent> content;
  std::vector<Format> formats;
};

struct Atoms {
  xcb_atom_t clipboard, targets, timestamp, multiple, incr, atom_pair, utf8_string, text_plain_utf8,
      image_png, image_bmp, clipboard_manager, save_targets, stamp_property, save_property;
};

// Passes one request from a calling thread to the owner thread. Submitter and queue both hold it
// by shared_ptr, so the promise outlives a submitter that stopped waiting.
struct Job {
  enum class Kind { own, own_primary, hand_over };
  Kind kind = Kind::own;
  std::shared_ptr<const Served> served;
  std::promise<bool> done;
  // Guarded by the owner's mutex. A job whose submitter stopped waiting is cancelled and
  // never runs; from `taking` on, the selection is being taken and only its answer is left.
  bool cancelled = false;
  // Set under the same lock that cancelling takes, so a job is either cancelled or taking, never
  // both. Hand-over jobs never set it, so their timeout holds exactly.
  bool taking = false;
};

// One incremental transfer to a requestor, advanced each time it deletes the property.
struct Outgoing {
  xcb_atom_t type;
  // Shares the bytes, so a transfer under way finishes with its old content even when a newer
  // write replaces what is served.
  Bytes data;
  std::size_t sent = 0;
  Clock::time_point last_activity;
};

class Owner final : public ClipboardWriter {
 public:
  static Owner* start();
  static Owner* existing() { return running_.load(); }

  bool write_text(const std::string& text) override;
  bool write_image(const RgbaImage& image) override;
  bool write_image_encoded(const RgbaImage& image, std::vector<std::uint8_t> png) override;
  bool offer_as_primary() override;

  bool hand_over(int timeout_ms);
  std::shared_ptr<const OwnedContent> content_if(xcb_window_t owner, xcb_timestamp_t since);

 private:
  Owner(std::unique_ptr<Connection> connection, int wake_fd);
  bool submit(std::shared_ptr<Job> job, Clock::duration timeout);
  void run();
  void run_jobs();
  void handle(const xcb_generic_event_t* event);
  void handle_request(const xcb_selection_request_event_t& request);
  bool serve(const Served& served, xcb_timestamp_t since, xcb_window_t requestor, xcb_atom_t target,
             xcb_atom_t property);
  bool serve_multiple(const Served& served, xcb_timestamp_t since, xcb_window_t requestor,
                      xcb_atom_t property);
  void advance(xcb_window_t requestor, xcb_atom_t property);
  void forget_idle_transfers();
  void watch_requestor(xcb_window_t requestor);
  void release_requestor(xcb_window_t requestor);
  bool take(Job& job);
  bool take_primary(Job& job);
  void hand_over_now(std::shared_ptr<Job> job);
  void check_ownership();
  xcb_timestamp_t server_time();
  std::shared_ptr<const Served> current();
  void set_current(std::shared_ptr<const Served> served, xcb_timestamp_t since = XCB_CURRENT_TIME);

  static std::atomic<Owner*> running_;

  std::unique_ptr<Connection> connection_;
  // Taken from connection_ in the initialiser list, so it must stay declared after it.
  xcb_connection_t* c_;
  int wake_fd_;
  // Set in the constructor before the thread or other callers can see the object, and not changed
  // afterwards, which is why content_if compares it without the lock.
  xcb_window_t window_;
  Atoms atoms_{};
  std::size_t incr_threshold_ = kIncrThreshold;
  std::size_t piece_bytes_ = kPieceBytes;

  std::mutex mutex_;  // guards jobs_, served_, served_since_, dead_ and the jobs' flags
  std::deque<std::shared_ptr<Job>> jobs_;
  std::shared_ptr<const Served> served_;
  xcb_timestamp_t served_since_ = XCB_CURRENT_TIME;  // the time we took the clipboard with it
  bool dead_ = false;

  // Owner thread only.
  xcb_timestamp_t owned_since_ = 0;
  // Keyed by window and property together, because one MULTIPLE request can start several
  // transfers to the same window.
  std::map<std::pair<xcb_window_t, xcb_atom_t>, Outgoing> outgoing_;
  std::shared_ptr<Job> pending_hand_over_;
  // Filled by handle when the property change made by server_time comes back; empty while that is
  // awaited.
  std::optional<xcb_timestamp_t> stamp_;
  // What PRIMARY serves while we own it, and since when.
  std::shared_ptr<const Served> primary_;
  xcb_timestamp_t primary_since_ = 0;
};

std::atomic<Owner*> Owner::running_{nullptr};

Bytes share(std::vector<std::uint8_t> bytes) {
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

Bytes share(std::string_view text) {
  return share(std::vector<std::uint8_t>(text.begin(), text.end()));
}

Owner* Owner::start() {
  auto connection = Connection::open();
  if (!connection) return nullptr;
  int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd < 0) return nullptr;
  auto* owner = new Owner(std::move(connection), wake_fd);  // lives for the whole process
  // Published before the thread starts: run stores nullptr when it ends, and a later store here
  // could bring a dead owner back.
  running_.store(owner);
  std::thread([owner] { owner->run(); }).detach();
  return owner;
}

Owner::Owner(std::unique_ptr<Connection> connection, int wake_fd)
    : connection_(std::move(connection)), c_(connection_->get()), wake_fd_(wake_fd) {
  auto atoms = connection_->intern({"CLIPBOARD", "TARGETS", "TIMESTAMP", "MULTIPLE", "INCR",
                                    "ATOM_PAIR", "UTF8_STRING", "text/plain;charset=utf-8",
                                    "image/png", "image/bmp", "CLIPBOARD_MANAGER", "SAVE_TARGETS",
                                    "QUORVELIN_TIMESTAMP", "QUORVELIN_SAVE"});
  // Filled by position, so the names interned above must stay in the order of the fields of Atoms.
  atoms_ = Atoms{atoms[0], atoms[1], atoms[2], atoms[3],  atoms[4],  atoms[5],  atoms[6],
                 atoms[7], atoms[8], atoms[9], atoms[10], atoms[11], atoms[12], atoms[13]};
  // Without property events on this window, server_time would get no answer and each attempt to
  // take a selection would fail.
  window_ = connection_->create_window(XCB_EVENT_MASK_PROPERTY_CHANGE);
  // The server states its limit in units of four bytes. With 65535 units the limit is 262140
  // bytes, so the threshold and the piece size both become 229372, which leaves 32 KiB for the
  // request around the data. At 64 KiB or less, both are 16 KiB.
  const std::size_t max_request = std::size_t{xcb_get_maximum_request_length(c_)} * 4;
  if (max_request > 64 * 1024) {
    incr_threshold_ = std::min(kIncrThreshold, max_request - 32 * 1024);
    piece_bytes_ = std::min(kPieceBytes, incr_threshold_);
  } else {
    incr_threshold_ = piece_bytes_ = 16 * 1024;
  }
  xcb_flush(c_);
}

// Returns a counted reference rather than the member, so the caller can go on using the snapshot
// after the lock is gone and a newer write has replaced it.
std::shared_ptr<const Served> Owner::current() {
  std::lock_guard lock(mutex_);
  return served_;
}

void Owner::set_current(std::shared_ptr<const Served> served, xcb_timestamp_t since) {
  std::lock_guard lock(mutex_);
  served_ = std::move(served);
  served_since_ = since;
}

// The two empty answers differ for the reader: nullptr sends it to ask the owner by conversion,
// while an empty OwnedContent is an answer in itself and ends the read with nothing. For example,
// with served_since_ at 2000, a question about 1990 gets the empty content.
std::shared_ptr<const OwnedContent> Owner::content_if(xcb_window_t owner, xcb_timestamp_t since) {
  if (owner == XCB_WINDOW_NONE || owner != window_) return nullptr;
  std::lock_guard lock(mutex_);
  // Our window again, but asked about an earlier write of ours: that content is gone (the
  // newer one is read for its own change).
  if (since != XCB_CURRENT_TIME && served_ && since != served_since_) {
    return std::make_shared<const OwnedContent>();
  }
  return served_ ? served_->content : nullptr;
}

bool Owner::submit(std::shared_ptr<Job> job, Clock::duration timeout) {
  auto done = job->done.get_future();
  {
    // run sets dead_ and empties the queue under this same lock, so a job is either refused here
    // or certain to be found there and answered.
    std::lock_guard lock(mutex_);
    if (dead_) return false;
    jobs_.push_back(job);
  }
  const std::uint64_t one = 1;
  // The job is queued before the wake-up is written. The counter keeps its value until the thread
  // reads it, so a signal sent just before poll still ends that poll.
  if (write(wake_fd_, &one, sizeof one) < 0) {
    // The counter is full only when the thread is far behind; it will see the job anyway.
  }
  if (done.wait_for(timeout) != std::future_status::ready) {
    std::lock_guard lock(mutex_);
    // The caller is told it failed (and writes no marker for it): the job must never run
    // later, or the clipboard would change after the failure, as a copy nobody made.
    if (!job->taking) {
      job->cancelled = true;
      return false;
    }
  }
  // The selection was being taken when the wait ran out: the answer is one round trip off.
  return done.get();
}

bool Owner::write_text(const std::string& text) {
  auto content = std::make_shared<OwnedContent>();
  content->text = text;
  auto served = std::make_shared<Served>();
  served->content = content;
  // One buffer serves both UTF-8 targets; the Latin-1 form needs its own bytes.
  Bytes utf8 = share(text);
  served->formats.push_back({atoms_.utf8_string, utf8});
  served->formats.push_back({atoms_.text_plain_utf8, utf8});
  // Older programs ask for STRING; it is offered only when Latin-1 holds the whole text.
  if (auto latin1 = utf8_to_latin1(text))
    served->formats.push_back({XCB_ATOM_STRING, share(*latin1)});

  auto job = std::make_shared<Job>();
  job->served = served;
  return submit(job, kWriteTimeout);
}

bool Owner::write_image(const RgbaImage& image) {
  return write_image_encoded(image, encode_png(image));
}

// Takes an already encoded PNG to spare a second encoding. Just its dimensions are compared with
// the image, so the caller must pass the encoding of these same pixels; one of another size is
// replaced. The encoding happens on the calling thread, which leaves the owner thread free to
// answer requests.
bool Owner::write_image_encoded(const RgbaImage& image, std::vector<std::uint8_t> png) {
  auto size = png_dimensions(png);
  if (!size || size->width != image.width || size->height != image.height) png = encode_png(image);
  auto bmp = encode_bmp(image);
  if (png.empty() || bmp.empty()) return false;
  auto content = std::make_shared<OwnedContent>();
  content->image = image;
  auto served = std::make_shared<Served>();
  served->content = content;
  served->formats.push_back({atoms_.image_png, share(std::move(png))});
  served->formats.push_back({atoms_.image_bmp, share(std::move(bmp))});

  auto job = std::make_shared<Job>();
  job->served = served;
  return submit(job, kWriteTimeout);
}

bool Owner::offer_as_primary() {
  auto job = std::make_shared<Job>();
  job->kind = Job::Kind::own_primary;
  return submit(job, kWriteTimeout);
}

bool Owner::hand_over(int timeout_ms) {
  // Spares the queue and the wait when nothing is owned; hand_over_now looks again, since the
  // clipboard may be lost in between.
  if (!current()) return false;
  auto job = std::make_shared<Job>();
  job->kind = Job::Kind::hand_over;
  return submit(job, std::chrono::milliseconds(std::max(timeout_ms, 0)));
}

void Owner::run() {
  while (!connection_->broken()) {
    run_jobs();
    while (auto* event = xcb_poll_for_event(c_)) {
      Owned<xcb_generic_event_t> owned(event);
      handle(owned.get());
    }
    forget_idle_transfers();
    xcb_flush(c_);
    if (connection_->broken()) break;
    {
      // Handling events can take a while, so jobs may have been queued since run_jobs; they are
      // run before the thread goes to sleep.
      std::lock_guard lock(mutex_);
      if (!jobs_.empty()) continue;
    }
    pollfd descriptors[2] = {{connection_->fd(), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    // Without transfers nothing depends on time and the thread sleeps until it is woken. With one
    // under way it wakes at least once a second, so that forget_idle_transfers can drop a
    // requestor that fell silent.
    poll(descriptors, 2, outgoing_.empty() ? -1 : 1000);
    std::uint64_t count = 0;
    // The descriptor is non-blocking because poll may have returned for the X connection alone,
    // where a blocking read would stall the thread. One read resets the counter, however many jobs
    // were signalled; run_jobs then empties the whole queue.
    if (read(wake_fd_, &count, sizeof count) < 0) {
      // Nothing was signalled; the X connection woke us.
    }
  }
  running_.store(nullptr);
  std::deque<std::shared_ptr<Job>> left;
  {
    std::lock_guard lock(mutex_);
    dead_ = true;
    served_.reset();
    left.swap(jobs_);
  }
  // Each promise still waiting is answered, so that submitters return now rather than at their
  // timeout.
  for (auto& job : left) job->done.set_value(false);
  if (pending_hand_over_) pending_hand_over_->done.set_value(false);
}

void Owner::run_jobs() {
  for (;;) {
    std::shared_ptr<Job> job;
    {
      // The lock ends before the job runs: take and take_primary lock the same non-recursive mutex
      // and would deadlock.
      std::lock_guard lock(mutex_);
      if (jobs_.empty()) return;
      job = jobs_.front();
      jobs_.pop_front();
      if (job->cancelled) continue;
    }
    if (job->kind == Job::Kind::own) {
      job->done.set_value(take(*job));
    } else if (job->kind == Job::Kind::own_primary) {
      job->done.set_value(take_primary(*job));
    } else {
      // Unlike the other kinds, this one may be answered later, from handle, when the manager's
      // notification arrives.
      hand_over_now(job);
    }
  }
}

// A server timestamp: the time of a property change on our own window. Events that come
// meanwhile are served as usual.
xcb_timestamp_t Owner::server_time() {
  stamp_.reset();
  // Appending no bytes leaves the property's content alone but still makes the server send a
  // PropertyNotify, which carries the time.
  xcb_change_property(c_, XCB_PROP_MODE_APPEND, window_, atoms_.stamp_property, XCB_ATOM_STRING, 8,
                      0, nullptr);
  const auto deadline = Clock::now() + std::chrono::seconds(1);
  while (!stamp_) {
    auto event = connection_->next_event(deadline);
    // XCB_CURRENT_TIME stands for failure here; take and take_primary test for it, because owning
    // a selection needs a real time.
    if (!event) return XCB_CURRENT_TIME;
    handle(event.get());
  }
  return *stamp_;
}

bool Owner::take(Job& job) {
  xcb_timestamp_t time = server_time();
  // Every ownership of ours gets a time of its own: readers tell changes apart by owner and
  // time, and skip one they have read already (two writes within a millisecond would
  // otherwise look like one).
  for (int wait = 0; time != XCB_CURRENT_TIME && time == owned_since_ && wait < 50; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // If the last ownership began at 1000 and the server still says 1000, this sleeps and asks
    // again until it says 1001 or so, for at most 50 rounds.
    time = server_time();
  }
  if (time == XCB_CURRENT_TIME) return false;
  {
    std::lock_guard lock(mutex_);
    // Checked again although run_jobs did so, because the submitter may have given up while
    // server_time waited.
    if (job.cancelled) return false;
    job.taking = true;
  }
  // The content is in place before the server names us as owner, so an in-process read that sees
  // our window finds the new content with its time.
  set_current(job.served, time);
  xcb_set_selection_owner(c_, window_, atoms_.clipboard, time);
  // Setting an owner has no reply, and the server ignores a request whose time is older than the
  // last change, so asking who owns the selection is the way to learn the result.
  if (connection_->selection_owner(atoms_.clipboard) != window_) {
    set_current(nullptr);
    return false;
  }
  owned_since_ = time;
  return true;
}

// Offers what the clipboard holds now. PRIMARY keeps its own reference to that snapshot, so later
// clipboard writes do not change it.
bool Owner::take_primary(Job& job) {
  auto served = current();
  if (!served || connection_->selection_owner(atoms_.clipboard) != window_) return false;
  const xcb_timestamp_t time = server_time();
  if (time == XCB_CURRENT_TIME) return false;
  {
    std::lock_guard lock(mutex_);
    if (job.cancelled) return false;
    job.taking = true;
  }
  primary_ = std::move(served);
  primary_since_ = time;
  xcb_set_selection_owner(c_, window_, XCB_ATOM_PRIMARY, time);
  if (connection_->selection_owner(XCB_ATOM_PRIMARY) != window_) {
    primary_.reset();
    return false;
  }
  return true;
}

void Owner::check_ownership() {
  if (current() && connection_->selection_owner(atoms_.clipboard) != window_) set_current(nullptr);
}

// Starts the hand-over and returns to the event loop instead of waiting. The manager fetches the
// data through ordinary selection requests before it confirms, and this same thread has to answer
// them.
void Owner::hand_over_now(std::shared_ptr<Job> job) {
  auto served = current();
  if (!served || connection_->selection_owner(atoms_.clipboard_manager) == XCB_WINDOW_NONE) {
    job->done.set_value(false);
    return;
  }
  if (pending_hand_over_) pending_hand_over_->done.set_value(false);
  std::vector<xcb_atom_t> targets;
  for (const auto& format : served->formats) targets.push_back(format.target);
  // Names the formats the manager should save; the conversion request below points it to this
  // property.
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, atoms_.save_property, XCB_ATOM_ATOM, 32,
                      static_cast<std::uint32_t>(targets.size()), targets.data());
  const xcb_timestamp_t time = server_time();
  pending_hand_over_ = std::move(job);
  xcb_convert_selection(c_, window_, atoms_.clipboard_manager, atoms_.save_targets,
                        atoms_.save_property, time);
}

void Owner::handle(const xcb_generic_event_t* event) {
  switch (event_type(event)) {
    case XCB_SELECTION_REQUEST:
      handle_request(*reinterpret_cast<const xcb_selection_request_event_t*>(event));
      break;
    case XCB_SELECTION_CLEAR: {
      auto* clear = reinterpret_cast<const xcb_selection_clear_event_t*>(event);
      // The clear may be older than a later ownership of ours: ask the server.
      if (clear->selection == atoms_.clipboard) check_ownership();
      if (clear->selection == XCB_ATOM_PRIMARY && primary_ &&
          connection_->selection_owner(XCB_ATOM_PRIMARY) != window_) {
        primary_.reset();
      }
      break;
    }
    case XCB_PROPERTY_NOTIFY: {
      auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
      // On our own window just the timestamp matters. On a requestor's window a deletion asks for
      // the next piece, while the new values are our own writes coming back.
      if (notify->window == window_) {
        if (notify->atom == atoms_.stamp_property) stamp_ = notify->time;
      } else if (notify->state == XCB_PROPERTY_DELETE) {
        advance(notify->window, notify->atom);
      }
      break;
    }
    case XCB_DESTROY_NOTIFY: {
      auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
      std::erase_if(outgoing_,
                    [&](const auto& entry) { return entry.first.first == destroyed->window; });
      break;
    }
    case XCB_SELECTION_NOTIFY: {
      auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
      if (notify->requestor == window_ && notify->selection == atoms_.clipboard_manager &&
          pending_hand_over_) {
        // A notification without a property is the manager's refusal.
        pending_hand_over_->done.set_value(notify->property != XCB_ATOM_NONE);
        pending_hand_over_.reset();
      }
      break;
    }
    default:
      break;  // errors of requests to vanished requestors, and the like
  }
}

void Owner::handle_request(const xcb_selection_request_event_t& request) {
  // Obsolete requestors name no property: the target's name serves as one.
  const xcb_atom_t property = request.property == XCB_ATOM_NONE ? request.target : request.property;
  std::shared_ptr<const Served> served;
  xcb_timestamp_t since = 0;
  if (request.selection == atoms_.clipboard) {
    served = current();
    since = owned_since_;
  } else if (request.selection == XCB_ATOM_PRIMARY) {
    served = primary_;
    since = primary_since_;
  }
  bool ok = false;
  // A request from before our ownership was meant for the previous owner. With since at 5000, time
  // 4990 is refused and 5000 is served; XCB_CURRENT_TIME is accepted without comparison.
  const bool current_request = request.time == XCB_CURRENT_TIME || request.time >= since;
  if (served && request.owner == window_ && current_request) {
    ok = request.target == atoms_.multiple
             ? serve_multiple(*served, since, request.requestor, property)
             : serve(*served, since, request.requestor, request.target, property);
  }
  xcb_selection_notify_event_t notify{};
  notify.response_type = XCB_SELECTION_NOTIFY;
  notify.time = request.time;
  notify.requestor = request.requestor;
  notify.selection = request.selection;
  notify.target = request.target;
  notify.property = ok ? property : xcb_atom_t{XCB_ATOM_NONE};
  // xcb_send_event reads 32 bytes, more than the notification struct holds, hence the zeroed
  // buffer. It is sent after the property was written, so the requestor finds the data there when
  // it arrives.
  char event[32] = {};
  std::memcpy(event, &notify, sizeof notify);
  xcb_send_event(c_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, event);
}

bool Owner::serve(const Served& served, xcb_timestamp_t since, xcb_window_t requestor,
                  xcb_atom_t target, xcb_atom_t property) {
  if (target == atoms_.targets) {
    std::vector<xcb_atom_t> list = {atoms_.targets, atoms_.timestamp, atoms_.multiple};
    for (const auto& format : served.formats) list.push_back(format.target);
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(list.size()), list.data());
    return true;
  }
  if (target == atoms_.timestamp) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32, 1,
                        &since);
    return true;
  }
  auto format = std::find_if(served.formats.begin(), served.formats.end(),
                             [&](const Format& f) { return f.target == target; });
  if (format == served.formats.end()) return false;
  const auto& data = *format->data;
  if (data.size() <= incr_threshold_) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, target, 8,
                        static_cast<std::uint32_t>(data.size()), data.data());
    return true;
  }
  // Announce an incremental transfer; each deletion of the property asks for a piece.
  watch_requestor(requestor);
  // The announced size is a lower bound by convention, so capping it at 32 bits still tells the
  // truth.
  const auto lower_bound =
      static_cast<std::uint32_t>(std::min<std::size_t>(data.size(), UINT32_MAX));
  // Must follow watch_requestor: the requestor may delete this property at once, and a deletion
  // nobody watched would leave the transfer waiting.
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, atoms_.incr, 32, 1,
                      &lower_bound);
  outgoing_[{requestor, property}] = Outgoing{target, format->data, 0, Clock::now()};
  return true;
}

bool Owner::serve_multiple(const Served& served, xcb_timestamp_t since, xcb_window_t requestor,
                           xcb_atom_t property) {
  // The requestor's property lists pairs of target and property; a pair that cannot be
  // converted gets None as its property.
  Owned<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      c_, xcb_get_property(c_, 0, requestor, property, atoms_.atom_pair, 0, 4096), nullptr));
  if (!reply || reply->format != 32) return false;
  // The length is in bytes: 24 bytes are six atoms, or three pairs. With 20 bytes the fifth atom
  // has no partner and is dropped.
  const auto count = static_cast<std::size_t>(xcb_get_property_value_length(reply.get())) / 4;
  const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
  std::vector<xcb_atom_t> pairs(values, values + count - count % 2);
  for (std::size_t i = 0; i < pairs.size(); i += 2) {
    // A MULTIPLE inside a MULTIPLE is refused, as its property would have to be read as another
    // list.
    const bool ok = pairs[i] != atoms_.multiple && pairs[i + 1] != XCB_ATOM_NONE &&
                    serve(served, since, requestor, pairs[i], pairs[i + 1]);
    if (!ok) pairs[i + 1] = XCB_ATOM_NONE;
  }
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, atoms_.atom_pair, 32,
                      static_cast<std::uint32_t>(pairs.size()), pairs.data());
  return true;
}

void Owner::advance(xcb_window_t requestor, xcb_atom_t property) {
  auto found = outgoing_.find({requestor, property});
  if (found == outgoing_.end()) return;
  Outgoing& transfer = found->second;
  const auto& data = *transfer.data;
  // With pieces of 256 KiB, data of 1100 KiB goes out as four full pieces, one of 76 KiB and, at
  // the next deletion, an empty one. The remainder is then zero, which gives the closing piece
  // without a case of its own.
  const std::size_t piece = std::min(piece_bytes_, data.size() - transfer.sent);
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, transfer.type, 8,
                      static_cast<std::uint32_t>(piece), data.data() + transfer.sent);
  transfer.sent += piece;
  transfer.last_activity = Clock::now();
  if (piece == 0) {
    // The empty piece closes the transfer; nothing more is owed to this requestor.
    outgoing_.erase(found);
    // Comes after the erase, because release_requestor looks through outgoing_ and would still
    // find this transfer.
    release_requestor(requestor);
  }
}

void Owner::forget_idle_transfers() {
  const auto now = Clock::now();
  std::vector<xcb_window_t> released;
  std::erase_if(outgoing_, [&](const auto& entry) {
    const bool idle = now - entry.second.last_activity > kTransferIdle;
    if (idle) released.push_back(entry.first.first);
    return idle;
  });
  // Released after the sweep for the same reason. A window listed twice just has its mask cleared
  // twice.
  for (auto window : released) release_requestor(window);
}

void Owner::watch_requestor(xcb_window_t requestor) {
  const std::uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  // Event masks are kept per client, so this does not touch what the requestor selected on its own
  // window. Structure events report its destruction, which ends its transfers.
  xcb_change_window_attributes(c_, requestor, XCB_CW_EVENT_MASK, mask);
}

void Owner::release_requestor(xcb_window_t requestor) {
  // Another transfer to the same window still needs the events, so the mask stays until the last
  // one is gone.
  for (const auto& entry : outgoing_) {
    if (entry.first.first == requestor) return;
  }
  const std::uint32_t mask[] = {XCB_EVENT_MASK_NO_EVENT};
  xcb_change_window_attributes(c_, requestor, XCB_CW_EVENT_MASK, mask);
}

}  // namespace

std::shared_ptr<const OwnedContent> owned_content(xcb_window_t owner, xcb_timestamp_t since) {
  // Looks for a running writer rather than starting one, so a mere read creates no thread or
  // window.
  Owner* writer = Owner::existing();
  return writer ? writer->content_if(owner, since) : nullptr;
}

bool hand_to_manager(int timeout_ms) {
  Owner* writer = Owner::existing();
  return writer && writer->hand_over(timeout_ms);
}

}  // namespace clip

ClipboardWriter* ClipboardWriter::instance() {
  // Started at the first call and once per process: when the start fails, the null result is kept
  // and not tried again.
  static ClipboardWriter* writer = clip::Owner::start();
  return writer;
}

bool hand_clipboard_to_manager(int timeout_ms) {
  return clip::hand_to_manager(timeout_ms);
}

}  // namespace quorvelin::platform
