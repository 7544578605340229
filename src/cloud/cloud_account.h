#pragma once

#include "cloud/cloud_connection.h"
#include "fiscal/server_context.h"

#include <QString>
#include <vector>

// The cloud account: the contract number Num_dog_cloud and its password password_cloud of
// the settings record, checked against the cloud's table users. Work thread only.
namespace cloud {

// The login query: an account with that number and password exists. Throws CloudError.
bool accountExists(CloudConnection& conn, const QString& numDog, const QString& password);
// The active-account query: it exists and may use the cloud. Throws CloudError.
bool accountActive(CloudConnection& conn, const QString& numDog, const QString& password);

// Switches cloud exchange (active_cloud) on or off in the stored settings.
void setActiveCloud(ServerContext& ctx, bool on);

} // namespace cloud

// The account check of server start-up (run when the cloud server answered the probe and an
// account number is set). Logs and shows its progress; sets active_cloud for an active
// account and clears it (closing the connection) for an inactive one; a wrong number or
// password and a cloud that does not answer leave it as it is. Never throws.
void checkCloudAccount(ServerContext& ctx, CloudConnection& conn);

// What the connection test tells the operator: tray balloons, in order.
struct CloudBalloon {
    bool error = false; // error icon, else information
    QString title;
    QString text;
};

// The connection test of the settings window ("Проверить соединение"): with an account
// number set, opens the connection, writes the connection-test statistics row, checks the
// login and the account, sets active_cloud for an active account. Returns the balloons to
// show (none when no account number is set). Never throws.
std::vector<CloudBalloon> testCloudConnection(ServerContext& ctx, CloudConnection& conn);
