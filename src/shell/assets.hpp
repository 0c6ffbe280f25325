#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quorvelin::shell {

// One file of the built pages, compressed with Brotli at build time.
struct Asset {
  std::string_view path;  // "/index.html", "/assets/index-abc.js", ...
  std::string_view content_type;
  const std::uint8_t* brotli;
  std::size_t brotli_size;
};

// Sorted by path.
using AssetTable = std::span<const Asset>;

}  // namespace quorvelin::shell
