#pragma once

#include <functional>
#include <string_view>

namespace quorvin {

// Where writers put their bytes: a file, a buffer, standard output. A sink
// takes each block whole or throws.
using ByteSink = std::function<void(std::string_view bytes)>;

} // namespace quorvin
