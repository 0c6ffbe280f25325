#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace quorvelin::testing {

struct HttpRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  std::string body;
  // The value of the first header of that name (any letter case).
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool send_content_length = true;                // false: the body ends with the connection
  std::optional<std::uint64_t> announced_length;  // a Content-Length other than the body's
  std::size_t chunk_size = 0;                     // write the body in pieces (0: at once)
  std::chrono::milliseconds delay{0};             // before anything is answered
  std::chrono::milliseconds body_delay{0};        // between the headers and the body
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

// A real HTTPS (or plain HTTP) server on 127.0.0.1 with a port of its own. Every connection
// carries one request and is served on a thread of its own.
class HttpsServer {
 public:
  enum class Certificate { trusted, rogue, plain_http };
  explicit HttpsServer(HttpHandler handler, Certificate certificate = Certificate::trusted);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  std::string url(std::string_view path) const;
  std::vector<HttpRequest> requests();
  int connections() const { return connections_.load(); }
  // Waits (for at most ten seconds) until `count` requests have arrived.
  bool wait_for_requests(std::size_t count);
  void set_handler(HttpHandler handler);

 private:
  void accept_loop();
  void serve(int fd);
  bool wait_unless_stopped(std::chrono::milliseconds delay);

  Certificate certificate_;
  void* tls_ = nullptr;  // SSL_CTX
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::condition_variable stopped_;
  HttpHandler handler_;
  std::vector<HttpRequest> requests_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

// "HTTP/1.1 <status>" reply with a body and no other content.
HttpResponse reply(int status, std::string body = {},
                   std::vector<std::pair<std::string, std::string>> headers = {});

}  // namespace quorvelin::testing
