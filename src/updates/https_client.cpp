/*
 * Runs GET and JSON POST requests over one reusable libcurl handle. Both request methods refuse an
 * address that is not https, then call reset_options, so no setting of the previous request
 * survives. Each puts a Transfer on its stack; libcurl hands it to on_header and on_body, which
 * record the status and length and can stop the transfer by returning 0. libcurl reports such a
 * stop as a write error, so after curl_easy_perform the flags in Transfer tell a deliberate stop
 * from a real failure.
 */
#include "updates/https_client.hpp"

#include <curl/curl.h>

#include <cctype>
#include <charconv>
#include <mutex>

namespace quorvelin::updates {
namespace {

// State of one request, shared by the callbacks through libcurl's user pointer. It must outlive
// curl_easy_perform, which holds because both live in the same function.
struct Transfer {
  std::uint64_t max_bytes = 0;
  const ChunkSink* sink = nullptr;
  // false: the transfer ends with the final reply's headers, its status taken from them.
  bool read_body = true;
  // Read only when read_body is false, so get() leaves it at its default.
  bool follow_redirects = false;
  long status = 0;
  std::optional<std::uint64_t> content_length;
  // Counts only body bytes of a success reply and never exceeds max_bytes.
  std::uint64_t received = 0;
  bool too_large = false;
  bool body_refused = false;  // stopped on purpose because the body is not wanted
};

// The blank line that ends a reply's headers.
bool ends_headers(std::string_view line) {
  return line == "\r\n" || line == "\n";
}

bool is_success(long status) {
  return status >= 200 && status <= 299;
}
bool is_redirect(long status) {
  return status >= 300 && status <= 399;
}

// Strips the line end too, because libcurl passes header lines with their "\r\n".
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

bool iequals_prefix(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // The casts matter: std::tolower is undefined for a negative char.
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

// A plain decimal number only: digits, nothing else, no overflow.
std::optional<std::uint64_t> plain_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value beyond 64 bits, such as 18446744073709551616, gives none. The length then counts as
  // unknown, and on_body still enforces the limit by counting.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// libcurl calls this once per header line, not null-terminated. Any return value other than size *
// count aborts the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (iequals_prefix(line, "HTTP/")) {
    // A new reply (after a redirect or an interim reply): forget what the last one said.
    transfer.content_length.reset();
    // Stays 0 if the status line has no readable code, so an earlier reply's status cannot be
    // taken for this one's.
    transfer.status = 0;
    const auto blank = line.find(' ');
    if (blank != std::string_view::npos) {
      // "HTTP/1.1 200 OK" gives "200"; so does "HTTP/2 200", which has no reason text.
      std::string_view code = line.substr(blank + 1, 3);
      long status = 0;
      std::from_chars(code.data(), code.data() + code.size(), status);
      transfer.status = status;
    }
    return size * count;
  }
  // Interim replies (1xx) fall through, as does a redirect that libcurl is going to follow;
  // stopping there would report the wrong reply.
  if (ends_headers(line) && !transfer.read_body && transfer.status >= 200 &&
      !(transfer.follow_redirects && is_redirect(transfer.status))) {
    // The final reply's status is known: a body that comes late, or never, is not waited for.
    transfer.body_refused = true;
    return 0;
  }
  if (iequals_prefix(line, "content-length:")) {
    // 15 is the length of "content-length:". The status line comes before the other headers, so
    // the status tested below belongs to this same reply.
    transfer.content_length = plain_number(trim(line.substr(15)));
    if (transfer.read_body && is_success(transfer.status) && transfer.content_length &&
        *transfer.content_length > transfer.max_bytes) {
      transfer.too_large = true;
      return 0;  // refused before any of the body is read
    }
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  // Catches a body that arrives although on_header did not stop the transfer, such as that of a
  // 300 reply while redirects are followed.
  if (!transfer.read_body) {
    transfer.body_refused = true;
    return 0;
  }
  // Bodies of error replies are dropped but reported as consumed, so the transfer completes and
  // the caller gets the status. They count towards no limit and never reach the sink.
  if (!is_success(transfer.status) || is_redirect(transfer.status)) return length;
  // Subtracting avoids the overflow that received + length could have. With a limit of 100 and 90
  // received, a chunk of 10 passes and one of 11 stops the transfer before the sink sees it.
  if (length > transfer.max_bytes - transfer.received) {
    transfer.too_large = true;
    return 0;
  }
  transfer.received += length;
  // A sink that returns false ends the request as a transport error, since too_large stays unset.
  if (transfer.sink && !(*transfer.sink)(std::string_view(data, length), transfer.content_length)) {
    return 0;
  }
  return length;
}

// curl_global_init must run once before other use of the library; call_once keeps that true when
// several threads create clients together.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Owns the header list and frees it on every return path. libcurl does not copy the list, so it
// must live until the request is over.
struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  void add(const std::string& header) { list = curl_slist_append(list, header.c_str()); }
};

}  // namespace

std::optional<std::string> url_scheme(const std::string& url) {
  CURLU* handle = curl_url();
  if (!handle) return std::nullopt;
  std::optional<std::string> found;
  // The flag lets schemes libcurl does not support parse as well, so the caller learns the scheme
  // instead of getting none.
  if (curl_url_set(handle, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char* scheme = nullptr;
    if (curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme) {
      found = std::string(scheme);
      for (char& c : *found) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
    }
    curl_free(scheme);
  }
  curl_url_cleanup(handle);
  return found;
}

bool is_https_url(const std::string& url) {
  // An address that does not parse gives an empty optional, which never equals "https".
  return url_scheme(url) == "https";
}

std::unique_ptr<HttpsClient> HttpsClient::create(HttpsOptions options) {
  global_init();
  CURL* handle = curl_easy_init();
  if (!handle) return nullptr;
  return std::unique_ptr<HttpsClient>(new HttpsClient(handle, std::move(options)));
}

HttpsClient::HttpsClient(void* handle, HttpsOptions options)
    : handle_(handle), options_(std::move(options)) {}

HttpsClient::~HttpsClient() {
  curl_easy_cleanup(static_cast<CURL*>(handle_));
}

void HttpsClient::reset_options() {
  CURL* curl = static_cast<CURL*>(handle_);
  curl_easy_reset(curl);  // keeps the open connections
  // Keeps libcurl from using signals for time-outs, which would affect the whole process when it
  // has several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  // Applied to each redirect target as well, so a redirect to plain http fails instead of being
  // followed.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, options_.follow_redirects ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  // A proxy's answer to CONNECT is not the server's reply.
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeout.count()));
  if (!options_.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options_.ca_file.c_str());
}

HttpsClient::Outcome HttpsClient::get(const std::string& url, std::string_view accept,
                                      std::uint64_t max_bytes, const ChunkSink& sink) {
  if (!is_https_url(url)) return {HttpsError::unusable_address, {}};
  CURL* curl = static_cast<CURL*>(handle_);
  reset_options();
  HeaderList headers;
  headers.add("Accept: " + std::string(accept));
  Transfer transfer;
  transfer.max_bytes = max_bytes;
  transfer.sink = &sink;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  const CURLcode code = curl_easy_perform(curl);
  // The handle outlives the list that headers frees on return, so it must let go of the pointer
  // first.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  // Tested before the code, because a refused body also makes curl_easy_perform fail and would
  // otherwise be reported as transport.
  if (transfer.too_large) return {HttpsError::too_large, {}};
  if (code != CURLE_OK) return {HttpsError::transport, {}};
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return {HttpsError::none, {status, transfer.content_length}};
}

HttpsClient::Outcome HttpsClient::post_json(const std::string& url, const std::string& body) {
  if (!is_https_url(url)) return {HttpsError::unusable_address, {}};
  CURL* curl = static_cast<CURL*>(handle_);
  reset_options();
  HeaderList headers;
  headers.add("Content-Type: application/json");
  Transfer transfer;
  transfer.read_body = false;
  transfer.follow_redirects = options_.follow_redirects;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
  // The size must be set before COPYPOSTFIELDS, which copies that many bytes at once; without it
  // libcurl would stop at the first null byte.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  // A write error counts as success only when a callback stopped the transfer on purpose; every
  // other failure is a transport error.
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && transfer.body_refused)) {
    return {HttpsError::transport, {}};
  }
  // Stopped at the headers, the status is the one they gave.
  long status = transfer.status;
  // A transfer can also end by itself, for example with a 304 while redirects are followed; then
  // libcurl's own status is used.
  if (!transfer.body_refused) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return {HttpsError::none, {status, transfer.content_length}};
}

}  // namespace quorvelin::updates
