#include "https_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <stdexcept>

#include "test_authority.hpp"

namespace quorvelin::testing {
namespace {

// The casts matter: `std::tolower` is undefined for a negative `char`, which a header byte above
// 127 can be.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// One accepted connection, with or without TLS.
class Stream {
 public:
  // Takes over `fd`, which the destructor closes. The TLS handshake blocks here, on the worker's
  // thread. When it fails, for instance because the client refuses the certificate, `ok_` turns
  // false and `serve` leaves without recording a request, although the connection has been
  // counted.
  Stream(int fd, SSL_CTX* tls) : fd_(fd) {
    if (tls) {
      ssl_ = SSL_new(tls);
      SSL_set_fd(ssl_, fd);
      ok_ = SSL_accept(ssl_) == 1;
    }
  }
  ~Stream() {
    if (ssl_) {
      // The closing alert belongs only to a session whose handshake succeeded; `SSL_free` is
      // needed either way and leaves the descriptor open for the `close` below.
      if (ok_) SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
  }
  bool ok() const { return ok_; }
  long read(char* buffer, int size) {
    if (ssl_) return SSL_read(ssl_, buffer, size);
    return ::recv(fd_, buffer, static_cast<size_t>(size), 0);
  }
  // One call may take only part of the data, so this loops until the view is empty. Empty data
  // succeeds without a call; false means that the connection can no longer be written to.
  bool write(std::string_view data) {
    while (!data.empty()) {
      const long written = ssl_ ? SSL_write(ssl_, data.data(), static_cast<int>(data.size()))
                                : ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (written <= 0) return false;
      data.remove_prefix(static_cast<size_t>(written));
    }
    return true;
  }

 private:
  int fd_;
  SSL* ssl_ = nullptr;
  bool ok_ = true;
};

// Gives nothing when the connection ends, fails or times out before the headers and the announced
// body are complete. Without a Content-Length, the body is just what arrived along with the
// headers.
std::optional<HttpRequest> read_request(Stream& stream) {
  std::string data;
  char buffer[4096];
  std::size_t end = std::string::npos;
  while ((end = data.find("\r\n\r\n")) == std::string::npos) {
    const long got = stream.read(buffer, sizeof buffer);
    if (got <= 0) return std::nullopt;
    data.append(buffer, static_cast<size_t>(got));
  }
  HttpRequest request;
  std::string_view head(data.data(), end);
  auto line_end = head.find("\r\n");
  std::string_view first = head.substr(0, line_end);
  const auto space1 = first.find(' ');
  // In "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from
  // position 4: "/a".
  const auto space2 = first.find(' ', space1 + 1);
  request.method = std::string(first.substr(0, space1));
  request.target = std::string(first.substr(space1 + 1, space2 - space1 - 1));
  head = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
  while (!head.empty()) {
    line_end = head.find("\r\n");
    std::string_view line = head.substr(0, line_end);
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    // `head` stops before the blank line, so the last header has no line end of its own and
    // finishes the loop here.
    if (line_end == std::string_view::npos) break;
    head.remove_prefix(line_end + 2);
  }
  // The last read may have run past the blank line; those bytes, after the 4 of the separator,
  // begin the body and count towards its length.
  request.body = data.substr(end + 4);
  if (auto length = request.header("Content-Length")) {
    const std::size_t wanted = std::stoul(*length);
    while (request.body.size() < wanted) {
      const long got = stream.read(buffer, sizeof buffer);
      if (got <= 0) return std::nullopt;
      request.body.append(buffer, static_cast<size_t>(got));
    }
  }
  return request;
}

}  // namespace

std::optional<std::string> HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return std::nullopt;
}

HttpResponse reply(int status, std::string body,
                   std::vector<std::pair<std::string, std::string>> headers) {
  HttpResponse response;
  response.status = status;
  response.body = std::move(body);
  response.headers = std::move(headers);
  return response;
}

// SIGPIPE is ignored for the whole process because `SSL_write`, unlike the `send` in
// `Stream::write`, has no flag to suppress it; a client that hangs up would otherwise end the test
// program.
HttpsServer::HttpsServer(HttpHandler handler, Certificate certificate)
    : certificate_(certificate), handler_(std::move(handler)) {
  ::signal(SIGPIPE, SIG_IGN);
  if (certificate != Certificate::plain_http) {
    const auto& authority = test_authority();
    SSL_CTX* tls = SSL_CTX_new(TLS_server_method());
    const bool trusted = certificate == Certificate::trusted;
    const auto cert = trusted ? authority.server_cert : authority.rogue_cert;
    const auto key = trusted ? authority.server_key : authority.rogue_key;
    if (!tls || SSL_CTX_use_certificate_chain_file(tls, cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(tls, key.c_str(), SSL_FILETYPE_PEM) != 1) {
      throw std::runtime_error("test server: TLS set-up failed");
    }
    tls_ = tls;
  }
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The port in `address` is still 0, so the kernel picks a free one and `getsockname` reads it
  // back for `url`. This lets several servers run side by side.
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listen_fd_, 16) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("test server: cannot listen");
  }
  port_ = ntohs(address.sin_port);
  // Started last, since the loop uses the socket and the TLS context at once.
  acceptor_ = std::thread([this] { accept_loop(); });
}

HttpsServer::~HttpsServer() {
  {
    // `stop_` is atomic, yet it is set under the mutex: otherwise a worker that had just found it
    // false could miss the notification and sleep out its whole delay.
    std::lock_guard<std::mutex> hold(mutex_);
    stop_ = true;
  }
  stopped_.notify_all();
  // The acceptor goes first, because it is what adds to `workers_`; after this the list can be
  // walked without the lock. Holding the lock while joining would deadlock with a worker that
  // needs it in `serve`.
  acceptor_.join();
  for (auto& worker : workers_) worker.join();
  ::close(listen_fd_);
  SSL_CTX_free(static_cast<SSL_CTX*>(tls_));
}

std::string HttpsServer::url(std::string_view path) const {
  const char* scheme = certificate_ == Certificate::plain_http ? "http" : "https";
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<HttpRequest> HttpsServer::requests() {
  std::lock_guard<std::mutex> hold(mutex_);
  return requests_;
}

bool HttpsServer::wait_for_requests(std::size_t count) {
  // 2,000 naps of 5 ms make up the ten seconds; the count is read once more at the end.
  for (int i = 0; i < 2000 && requests().size() < count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return requests().size() >= count;
}

// Applies to requests that reach the copy in `serve` after this; those already past it keep the
// old handler.
void HttpsServer::set_handler(HttpHandler handler) {
  std::lock_guard<std::mutex> hold(mutex_);
  handler_ = std::move(handler);
}

bool HttpsServer::wait_unless_stopped(std::chrono::milliseconds delay) {
  std::unique_lock<std::mutex> hold(mutex_);
  // `wait_for` gives the predicate's value, true once stopped, so the negation means that the full
  // delay passed.
  return !stopped_.wait_for(hold, delay, [this] { return stop_.load(); });
}

void HttpsServer::accept_loop() {
  while (!stop_) {
    pollfd watch{listen_fd_, POLLIN, 0};
    // The 50 ms limit lets the loop notice `stop_` without a connection to wake it.
    if (::poll(&watch, 1, 50) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    connections_++;
    // A silent client makes a read fail after five seconds, rather than holding the worker and the
    // destructor's join.
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::lock_guard<std::mutex> hold(mutex_);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

// Each return destroys `stream` and so closes the connection, which also marks the end of a body
// sent without a length.
void HttpsServer::serve(int fd) {
  Stream stream(fd, static_cast<SSL_CTX*>(tls_));
  if (!stream.ok()) return;
  auto request = read_request(stream);
  if (!request) return;
  // The handler is copied under the lock but called outside it, so a slow one doesn't hold up
  // other workers, and it may itself call `requests` or `set_handler`. The request is recorded
  // first, so `wait_for_requests` can return before any answer is written.
  HttpHandler handler;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    requests_.push_back(*request);
    handler = handler_;
  }
  const HttpResponse response = handler(*request);
  if (response.delay.count() > 0 && !wait_unless_stopped(response.delay)) return;
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " Test\r\n";
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  // The announced length wins over `send_content_length`. With 20 announced and a body of 10
  // bytes, the client sees the connection close 10 bytes short.
  if (response.announced_length) {
    head += "Content-Length: " + std::to_string(*response.announced_length) + "\r\n";
  } else if (response.send_content_length) {
    head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  }
  head += "Connection: close\r\n\r\n";
  if (!stream.write(head)) return;
  if (response.body_delay.count() > 0 && !wait_unless_stopped(response.body_delay)) return;
  std::string_view body = response.body;
  // A `chunk_size` of 4 sends a 10-byte body as 4, 4 and 2 bytes. These are separate writes of a
  // plain body, not HTTP chunked coding.
  const std::size_t piece =
      response.chunk_size ? response.chunk_size : std::max<std::size_t>(body.size(), 1);
  while (!body.empty()) {
    const auto part = body.substr(0, piece);
    if (!stream.write(part)) return;
    body.remove_prefix(part.size());
    // Small pauses so that the client sees the pieces one by one.
    if (response.chunk_size && !wait_unless_stopped(std::chrono::milliseconds(2))) return;
  }
}

}  // namespace quorvelin::testing
