#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Downloading one file from an FTP server (libcurl): passive mode, IPv4, bounded connect and
// transfer times. Blocks the calling thread for at most the two bounds; any thread may call it.
struct FtpSource {
    QString host;
    int port = 21;
    QString user;
    QString password; // goes to libcurl only, never into a message
    QString path;     // e.g. "info.ver", relative to the login folder
};

struct FtpDownload {
    std::optional<QByteArray> content; // the file's bytes; nullopt when it failed
    QString error;                     // why it failed (libcurl's own words)
};

inline constexpr int kFtpConnectTimeoutS = 10;
inline constexpr int kFtpTransferTimeoutS = 30;

FtpDownload downloadFtpFile(const FtpSource& source);
