/*
 * Downloads one FTP file with libcurl's easy interface, streaming each block to the caller's sink
 * through deliver. A Transfer on the stack carries the sink, the byte bound and the count so far.
 * deliver refuses a block that would pass the bound, setting tooLarge, or a block the sink
 * rejects, and libcurl then stops the transfer. Both size cases give one message that names the
 * bound; every other failure gives libcurl's own text.
 */
#include "cloud/ftp_download.h"

#include <QUrl>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace {

// Lives on downloadFtpFile's stack for the whole perform; sink points at the caller's function.
struct Transfer {
    const std::function<bool(const char*, qsizetype)>* sink;
    qint64 maxBytes;
    qint64 received = 0;
    bool tooLarge = false;
};

// Returning less than it was given makes libcurl end the transfer with a write error.
size_t deliver(char* data, size_t size, size_t count, void* target) {
    auto* transfer = static_cast<Transfer*>(target);
    const auto bytes = static_cast<qint64>(size * count);
    // The bound is checked before counting and before the sink, so the sink never gets more than
    // maxBytes in total. For example, with maxBytes 100, received 90 and a 16-byte block, 106 >
    // 100, so the block is refused and tooLarge is set.
    if (transfer->received + bytes > transfer->maxBytes) {
        transfer->tooLarge = true;
        return 0;
    }
    transfer->received += bytes;
    if (!(*transfer->sink)(data, static_cast<qsizetype>(bytes))) {
        return 0;
    }
    return size * count;
}

// curl_global_init is not thread-safe, so call_once runs it a single time across all callers.
void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

FtpDownload downloadFtpFile(const FtpSource& source, qint64 maxBytes,
                            const std::function<bool(const char*, qsizetype)>& sink) {
    initialiseCurlOnce();
    FtpDownload result;
    // The unique_ptr with curl_easy_cleanup frees the handle on every return path.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        result.error = QStringLiteral("libcurl не запустился");
        return result;
    }
    QUrl url;
    url.setScheme(QStringLiteral("ftp"));
    url.setHost(source.host.trimmed());
    url.setPort(source.port);
    url.setPath(QLatin1Char('/') + source.path);
    if (!url.isValid() || url.host().isEmpty()) {
        result.error = QStringLiteral("Неверный адрес сервера обновлений");
        return result;
    }
    const QByteArray urlText = url.toEncoded();
    const QByteArray user = source.user.toUtf8();
    const QByteArray password = source.password.toUtf8();
    Transfer transfer{&sink, maxBytes};
    char errorText[CURL_ERROR_SIZE] = {};

    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, urlText.constData());
    // Only the ftp scheme is accepted for this transfer.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(h, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(h, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
    curl_easy_setopt(h, CURLOPT_FTP_USE_EPSV, 1L); // passive (EPSV, then PASV)
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, long(kFtpConnectTimeoutS));
    curl_easy_setopt(h, CURLOPT_TIMEOUT, long(kFtpTransferTimeoutS));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL,
                     1L); // time-outs without signals: safe off the main thread
    // A size the server announces ends it before any byte arrives.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(maxBytes));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &deliver);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);

    const CURLcode code = curl_easy_perform(h);
    // The bound shows up either as tooLarge from deliver or as CURLE_FILESIZE_EXCEEDED from the
    // announced size, and both get the same message. A sink refusal falls through to the general
    // case below.
    if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        result.error =
            QStringLiteral("Файл %1 больше допустимых %2 байт").arg(source.path).arg(maxBytes);
        return result;
    }
    if (code != CURLE_OK) {
        // The error buffer, when filled, is more specific than the generic text for the code.
        result.error =
            QString::fromUtf8(errorText[0] != '\0' ? errorText : curl_easy_strerror(code));
        return result;
    }
    result.done = true;
    return result;
}
