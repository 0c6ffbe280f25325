#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorvelin::updates {

// How a request may travel: https only, certificate and host checks always on.
struct HttpsOptions {
  std::chrono::milliseconds timeout{10'000};  // the whole request
  bool follow_redirects = false;              // when true, to https addresses only
  // A CA bundle to trust instead of the system's (tests bring their own authority).
  std::string ca_file;
};

struct HttpsReply {
  long status = 0;
  std::optional<std::uint64_t> content_length;  // of the final reply, when a plain number
};

// Why a request ended without a reply.
enum class HttpsError { none, unusable_address, transport, too_large };

// Receives the body chunk by chunk; false stops the transfer.
using ChunkSink = std::function<bool(std::string_view chunk, std::optional<std::uint64_t> total)>;

// One libcurl handle (connections are reused between requests). Not shared between threads.
class HttpsClient {
 public:
  // none when libcurl cannot give a handle.
  static std::unique_ptr<HttpsClient> create(HttpsOptions options);
  ~HttpsClient();
  HttpsClient(const HttpsClient&) = delete;
  HttpsClient& operator=(const HttpsClient&) = delete;

  // GET with one Accept header. `max_bytes` bounds the body: a larger announced length
  // is refused before any of it is read, a stream that passes it is stopped.
  struct Outcome {
    HttpsError error = HttpsError::none;
    HttpsReply reply;
  };
  Outcome get(const std::string& url, std::string_view accept, std::uint64_t max_bytes,
              const ChunkSink& sink);

  // POST of a JSON text with only "Content-Type: application/json" set; the request ends
  // with the final reply's headers (the time-out runs until they are in), its body unread.
  Outcome post_json(const std::string& url, const std::string& body);

 private:
  explicit HttpsClient(void* handle, HttpsOptions options);
  void reset_options();

  void* handle_;
  HttpsOptions options_;
};

// The address's scheme in lower case; none when it does not parse.
std::optional<std::string> url_scheme(const std::string& url);

// true when the address parses and its scheme is https.
bool is_https_url(const std::string& url);

}  // namespace quorvelin::updates
