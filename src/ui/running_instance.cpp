/*
 * Asks a program already running on the same data folder, through askServer, to show one of its
 * windows. It turns the outcome into this start's fate: go on when nobody listens, exit 0 when the
 * window was shown, exit 1 after a message box otherwise.
 */
#include "ui/running_instance.h"

#include "app/control_channel.h"
#include "ui/message_box.h"

#include <QJsonObject>

namespace running_instance {
namespace {

// The running program answers at once from its GUI thread; a busy one may take a moment.
constexpr int kAnswerTimeoutMs = 10000;

} // namespace

std::optional<int> showRunning(const QString& dataDir, const QString& window, int tab) {
    QJsonObject answer;
    QString error;
    const QJsonObject request = {{QStringLiteral("command"), QStringLiteral("show")},
                                 {QStringLiteral("window"), window},
                                 {QStringLiteral("tab"), tab}};
    switch (askServer(dataDir, request, kAnswerTimeoutMs, &answer, &error)) {
    case AskOutcome::NoServer:
        return std::nullopt;
    case AskOutcome::Answered:
        return 0;
    case AskOutcome::Failed:
        // A failed request still means a server holds this folder, so this start stops after
        // telling the operator, with askServer's error as the detail.
        break;
    }
    tellAlreadyRunning(dataDir, error);
    return 1;
}

void tellAlreadyRunning(const QString& dataDir, const QString& detail) {
    QString text = QStringLiteral("Программа уже запущена с папкой данных %1.").arg(dataDir);
    // The reason line is added only when there is a detail to give.
    if (!detail.isEmpty()) {
        text += QStringLiteral("\n\nЕё окно открыть не удалось: ") + detail + u'.';
    }
    message_box::showAndWait(nullptr, QMessageBox::Information, {}, text);
}

} // namespace running_instance
