#pragma once

#include "cloud/cloud_connection.h"
#include "fiscal/server_context.h"

#include <QDate>
#include <QString>
#include <QTime>

// Support requests: rows of the cloud table db_support. A request exists in the cloud with its
// number, date and time from the moment it is opened; sending fills in what the operator typed.
struct SupportRequest {
    int id_sprint = 0;
    QString name_client;
    QString num_tel; // +7(XXX)XXX-XX-XX, as the support window's mask writes it
    QString email;
    QString inn;
    QString message;
    QDate date;
    QTime time;
};

// Work thread only; both throw CloudError (the support window then does not open, or says
// "Что-то пошло не так!!!" and keeps the operator's text).

// Opens the connection and stores a new request under the next number (the highest plus one,
// 1 for an empty table) with the local date and time. Taking the number and storing the row is
// one statement; when another desk stored the same number first, the next one is taken.
SupportRequest openSupportRequest(ServerContext& ctx, CloudConnection& conn);

// Stores the typed values into the row of request.id_sprint.
void sendSupportRequest(ServerContext& ctx, CloudConnection& conn, const SupportRequest& request);
