// An error that ends the running handler: a setup value that cannot be
// written or read, or OK in Device Selection with no row selected. The window
// shows it through TErrorReport; vestra-cli turns it into its exit status.
#pragma once

#include <stdexcept>

namespace vestra {

class EVestraError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace vestra
