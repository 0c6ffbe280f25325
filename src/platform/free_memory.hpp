#pragma once

namespace quorvelin::platform {

// The allocator's handling of large buffers, set once at start-up before any thread runs.
// By default glibc raises its mmap threshold to the size of the largest buffer freed so
// far (up to 32 MB), and its trim threshold to twice that: after one large image every
// later buffer of up to 32 MB comes from the heaps and thread arenas, whose free tops are
// then never given back. Fixed thresholds keep buffers of 1 MiB and more in mappings of
// their own, unmapped when freed, and let the heaps shrink again.
void return_large_buffers_when_freed();

// Hands the memory that the allocator holds free inside its heaps back to the system, in
// every arena. Takes a few milliseconds: call it after large jobs (an image read,
// recognised, encoded and stored), not after every small one.
void give_back_free_memory();

}  // namespace quorvelin::platform
