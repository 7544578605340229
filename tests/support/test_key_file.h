#pragma once

#include <QtGlobal>

// Secrets stored by a test are enciphered with a key of the build tree, never with the one in
// the user's own configuration folder. Child processes inherit it.
inline void useTestKeyFile() {
    qputenv("TAMBLO_CHECK_KEY_FILE", TAMBLO_BIN_DIR "/../test-secret.key");
}
