#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

// Downloading one file from an FTP server (libcurl): passive mode, IPv4, bounded connect and
// transfer times, and a bounded size. Blocks the calling thread for at most the two time
// bounds; any thread may call it.
struct FtpSource {
    QString host;
    int port = 21;
    QString user;
    QString password; // goes to libcurl only, never into a message
    QString path;     // e.g. "info.ver", relative to the login folder
};

struct FtpDownload {
    bool done = false;
    QString error; // why it failed (libcurl's own words, or the size bound)
};

inline constexpr int kFtpConnectTimeoutS = 10;
inline constexpr int kFtpTransferTimeoutS = 30;

// Hands the file's bytes to sink as they arrive, never holding the file: a sink that returns
// false ends the download (failed). A file larger than maxBytes fails as soon as that shows
// (the size the server announces, or the bytes that arrive), with a message that names the
// bound; the sink has then had at most maxBytes.
FtpDownload downloadFtpFile(const FtpSource& source, qint64 maxBytes,
                            const std::function<bool(const char*, qsizetype)>& sink);
