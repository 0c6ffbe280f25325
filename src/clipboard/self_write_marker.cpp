#include "clipboard/self_write_marker.hpp"

#include "support/content_hash.hpp"

namespace quorvelin::clipboard {

void SelfWriteMarker::Write::arm_image(std::span<const std::uint8_t> rgba) {
  *guard_ = content_hash(rgba);
}

bool SelfWriteMarker::take_text(std::string_view text) {
  return take(text);
}

bool SelfWriteMarker::take_image(std::span<const std::uint8_t> rgba) {
  // Hashed before the lock is taken: a writer may hold it across a whole clipboard write.
  return take(content_hash(rgba));
}

bool SelfWriteMarker::take(std::string_view content) {
  auto marker = value_.lock();
  if (marker.broken()) return false;
  const bool ours = marker->has_value() && **marker == content;
  marker->reset();
  return ours;
}

void SelfWriteMarker::clear() {
  auto marker = value_.lock();
  if (!marker.broken()) marker->reset();
}

std::optional<std::string> SelfWriteMarker::armed() {
  return *value_.lock();
}

}  // namespace quorvelin::clipboard
