/*
 * Finds and prepares what the page scheme serves. A request path becomes a key through asset_key;
 * the key can then be searched in the sorted table, whose entries decompress unpacks, or read from
 * a page folder on disk. A separate helper rewrites a content security policy so that scripts with
 * given hashes may run. The functions share no state, and lookups or decoding that fail give an
 * empty optional or a null pointer instead of throwing an error of their own.
 */
#include "shell/asset_serving.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>

namespace quorvelin::shell {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

// Decodes in a single pass, so "%2541" gives "%41" and not "A". An escape needs two hex digits
// after it: "/a%20b" gives "/a b", while "/a%2" is refused. Dot segments are kept as they are;
// read_page_file deals with those.
std::optional<std::string> asset_key(std::string_view request_path) {
  std::string key;
  for (std::size_t i = 0; i < request_path.size(); ++i) {
    char c = request_path[i];
    if (c == '%') {
      if (i + 2 >= request_path.size()) return std::nullopt;
      int high = hex_value(request_path[i + 1]);
      int low = hex_value(request_path[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      char decoded = static_cast<char>(high * 16 + low);
      if (decoded == '\0') return std::nullopt;
      key += decoded;
      i += 2;
    } else {
      key += c;
    }
  }
  if (key.empty() || key == "/") return std::string("/index.html");
  if (key.front() != '/') key.insert(key.begin(), '/');
  return key;
}

// Leading slashes are dropped before the one separator is added, so "index.html" and "/index.html"
// give the same address.
std::string page_address(std::string_view url) {
  while (!url.empty() && url.front() == '/') url.remove_prefix(1);
  return std::string(asset_origin) + "/" + std::string(url);
}

// The search gives the first path not less than the key, so equality still has to be tested. The
// table must be in byte order of its paths, or present assets are missed. The result points into
// the table's storage and is valid as long as that is.
const Asset* find_asset(AssetTable table, std::string_view key) {
  auto found =
      std::lower_bound(table.begin(), table.end(), key,
                       [](const Asset& asset, std::string_view k) { return asset.path < k; });
  if (found == table.end() || found->path != key) return nullptr;
  return &*found;
}

std::optional<std::string> read_page_file(const std::filesystem::path& folder,
                                          std::string_view key) {
  namespace fs = std::filesystem;
  if (key.empty() || key.front() != '/') return std::nullopt;
  // Normalising folds inner steps, so "a/../b" becomes "b", and a ".." that would climb above the
  // folder ends up as the first component. A key such as "//etc" leaves an absolute path, which
  // would replace the root when joined.
  fs::path relative = fs::path(std::string(key.substr(1))).lexically_normal();
  if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") return std::nullopt;
  std::error_code error;
  fs::path root = fs::canonical(folder, error);
  if (error) return std::nullopt;
  // Resolves symbolic links on both sides, since the check below compares real locations. A file
  // that does not exist fails here.
  fs::path file = fs::canonical(root / relative, error);
  if (error) return std::nullopt;
  // Compares whole path components, not characters: with the root "/srv/pages", the file
  // "/srv/pages-old/x" differs at the second name and is refused, though its text starts the same.
  auto [end, at] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  if (end != root.end() || !fs::is_regular_file(file, error)) return std::nullopt;
  auto size = fs::file_size(file, error);
  if (error || size > 256u * 1024 * 1024) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::string body((std::istreambuf_iterator<char>(in)), {});
  if (!in.good() && !in.eof()) return std::nullopt;
  return body;
}

std::optional<std::string> decompress(const Asset& asset) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  const std::uint8_t* next_in = asset.brotli;
  std::size_t available_in = asset.brotli_size;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  std::uint8_t buffer[64 * 1024];
  // Each turn empties up to 64 KB into the result. Cut-off data ends the loop by asking for more
  // input, which counts as failure below.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t* next_out = buffer;
    std::size_t available_out = sizeof buffer;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  // Bytes left over after a complete stream also count as failure.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  return out;
}

std::string policy_with_script_hashes(std::string_view policy,
                                      const std::vector<std::string>& hashes) {
  std::vector<std::string> directives;
  std::size_t start = 0;
  // After a trailing ";" the start equals the size and yields an empty directive, which is
  // dropped; the next start lies past the end and stops the loop.
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    auto directive = trim(policy.substr(start, end - start));
    if (!directive.empty()) directives.emplace_back(directive);
    start = end + 1;
  }
  // With no hashes the policy goes back exactly as given, without the rebuilt spacing.
  if (hashes.empty()) return std::string(policy);

  std::string added;
  for (const auto& hash : hashes) added += " " + hash;
  auto name_of = [](const std::string& directive) {
    return directive.substr(0, directive.find_first_of(" \t"));
  };
  bool has_script_src = false;
  std::string default_sources;
  for (auto& directive : directives) {
    auto name = name_of(directive);
    if (name == "script-src") {
      directive += added;
      has_script_src = true;
    } else if (name == "default-src") {
      default_sources = std::string(trim(std::string_view(directive).substr(name.size())));
    }
  }
  // For example, "default-src 'self'; img-src *" with the hash 'sha256-x' gains "script-src 'self'
  // 'sha256-x'". With no default sources to copy, 'self' is used.
  if (!has_script_src) {
    // 'none' admits nothing and may not stand beside other sources.
    std::string sources = default_sources.empty() ? std::string("'self'") : default_sources;
    if (sources == "'none'") {
      directives.push_back("script-src" + added);
    } else {
      directives.push_back("script-src " + sources + added);
    }
  }
  std::string out;
  for (const auto& directive : directives) {
    if (!out.empty()) out += "; ";
    out += directive;
  }
  return out;
}

}  // namespace quorvelin::shell
