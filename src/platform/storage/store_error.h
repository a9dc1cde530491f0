#pragma once

#include <stdexcept>

namespace engine::storage {

// Every failure of the settings store and of its crypto helpers. The message says what failed and,
// where there is one, the file; it never holds a key, a setting's name or a setting's value.
class StoreError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A stored text that does not decode: bad Base64, a ciphertext of a bad length or padding (a wrong
// key or damaged bytes), or a decrypted text that is not of the type asked for. It says nothing
// about the store as a whole: the other entries may read well.
class StoreDataError : public StoreError {
  public:
    using StoreError::StoreError;
};

// The store could not be written because another connection held its write lock for longer than
// the store was prepared to wait.
class StoreLockedError : public StoreError {
  public:
    using StoreError::StoreError;
};

// The store could not be written when it was closed because its disk was full, the file or its
// folder could not be written, or the file had been removed or moved while the game ran.
class StoreNotSavedError : public StoreError {
  public:
    using StoreError::StoreError;
};

}  // namespace engine::storage
