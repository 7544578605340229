// The version file "info.ver" from the update server.
#include "cloud/version_file.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray content(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    // offeredVersion either returns a version or leaves a non-empty error.
    const std::optional<QString> version = offeredVersion(content, &error);
    if (!version) {
        FUZZ_CHECK(!error.isEmpty(), QStringLiteral("refused without a reason"));
        return 0;
    }
    // An accepted version is a single non-blank line with no leading or trailing spaces.
    FUZZ_CHECK(!version->isEmpty() && *version == version->trimmed() && !version->contains(u'\n') &&
                   !version->contains(u'\r'),
               *version);
    return 0;
}
