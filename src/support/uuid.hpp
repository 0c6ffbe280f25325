#pragma once

#include <string>

namespace quorvelin {

// A random UUID of version 4, 36 characters, lower case, hyphenated. Throws when the
// system's random source fails: no id is better than a predictable one.
std::string random_uuid();

}  // namespace quorvelin
