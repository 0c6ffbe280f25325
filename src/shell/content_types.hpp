/*
 * Maps a file name to a content type by its extension, using a fixed table and a binary fallback
 * for whatever the table lacks.
 */
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace quorvelin::shell {

// The content type served for a file, from its extension (any case).
inline std::string_view content_type_for(std::string_view file_name) {
  struct Type {
    std::string_view extension, type;
  };
  static constexpr Type types[] = {
      {".html", "text/html"},       {".htm", "text/html"},         {".js", "text/javascript"},
      {".mjs", "text/javascript"},  {".css", "text/css"},          {".json", "application/json"},
      {".map", "application/json"}, {".svg", "image/svg+xml"},     {".png", "image/png"},
      {".jpg", "image/jpeg"},       {".jpeg", "image/jpeg"},       {".gif", "image/gif"},
      {".webp", "image/webp"},      {".ico", "image/x-icon"},      {".woff", "font/woff"},
      {".woff2", "font/woff2"},     {".ttf", "font/ttf"},          {".otf", "font/otf"},
      {".txt", "text/plain"},       {".wasm", "application/wasm"},
  };
  auto dot = file_name.rfind('.');
  auto slash = file_name.rfind('/');
  // A dot before the last slash belongs to a folder: "/v1.2/readme" has no extension and gets the
  // fallback type.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  // The extension keeps its dot and is lowered to match the table, so "Photo.JPG" is looked up as
  // ".jpg" and served as image/jpeg.
  std::string extension(file_name.substr(dot));
  for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& entry : types) {
    if (entry.extension == extension) return entry.type;
  }
  return "application/octet-stream";
}

}  // namespace quorvelin::shell
