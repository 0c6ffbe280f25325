#include "platform/free_memory.hpp"

#include <malloc.h>

namespace quorvelin::platform {

void return_large_buffers_when_freed() {
  // Setting the mmap threshold also ends the dynamic raising of the trim threshold, which
  // stays at its default (128 KiB).
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

void give_back_free_memory() {
  // Free pages inside the heaps too, not only at their tops.
  malloc_trim(0);
}

}  // namespace quorvelin::platform
