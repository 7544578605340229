#pragma once

#include "fiscal/shtrih_driver.h"
#include "fiscal/wire/shtrih_codec.h"
#include "fiscal/wire/shtrih_link.h"
#include "fiscal/wire/shtrih_link_settings.h"
#include "fiscal/wire/shtrih_trace.h"

#include <QElapsedTimer>
#include <QHash>
#include <map>
#include <memory>
#include <optional>

// The Shtrih-M driver interface over the registrar's own protocol, on a serial line or TCP:
// each method is one command (a receipt's first item two: the receipt is opened first), its
// outputs read from the answer, its result the answer's error code (the same codes and texts
// as the emulator's). -1 when the command could not be had answered: the line is gone, or the
// device may have run it and its answer could not be fetched. Such a session is over: every
// later call fails with -1 until the next Connect or SetActiveLD opens a new one, so a receipt
// is never built on past a gap. A fiscal document whose close ended so is settled by the print
// journal from the fiscal storage, once the line is back.
//
// The device it reaches is set with setTarget (the router does it from the registrar record);
// Connect and SetActiveLD open the line (Connect also reads the status). Disconnect leaves a
// sound line open for the next Connect to the same device, until releaseIdleLine (the server
// calls it when a tick or a job between ticks is done): the print paths connect several times per
// document (readiness, the document, the journal), and each new session would cost the device an
// ENQ and a status read. Nobody else can use the device while the line is held, so what its status
// said a moment ago still holds unless one of our own commands changed it: a query's answer is
// kept for kFreshMs and given again for the same request, until any command that is not a
// query is sent or the session ends. Work thread only, like every driver object.
class WireShtrihDriver final : public ShtrihDriver {
public:
    // shared: the property set of the driver object in front (nullptr: its own). logsDir:
    // where the protocol traces go.
    WireShtrihDriver(ShtrihProperties* shared, QString logsDir);
    ~WireShtrihDriver() override;

    void setTarget(const ShtrihLinkSettings& target);

    // Starts a session on a line already open (tests and the fuzz target give it a socket);
    // 0, or -1 when the device does not answer.
    int openOn(std::unique_ptr<ShtrihTransport> line);
    // Closes a line that Disconnect left open; an open session stays.
    void releaseIdleLine();
    // Forgets the kept status answers: the next query asks the device (a wait that polls the
    // device until its print is done must see it change).
    void forgetStatusAnswers() { m_kept.clear(); }

    // The device's model name (FCh), for the probe; empty when it does not say.
    QString readModel();

    int Connect() override;
    int Disconnect() override;
    int Beep() override;
    int ShowProperties() override;

    int GetCountLD() override;
    int SetActiveLD() override;
    int GetActiveLD() override;
    int GetParamLD() override;

    int GetECRStatus() override;
    int GetShortECRStatus() override;
    int FNGetExpirationTime() override;
    int FNGetCurrentSessionParams() override;
    int FNGetStatus() override;
    int FNFindDocument() override;

    int SetDate() override;
    int ConfirmDate() override;
    int SetTime() override;

    int OpenSession() override;
    int PrintReportWithCleaning() override;
    int PrintReportWithoutCleaning() override;
    int PrintDepartmentReport() override;
    int PrintCashierReport() override;
    int PrintWareReport() override;
    int GetCashReg() override;
    int GetOperationReg() override;

    int FNOperation() override;
    int FNSendItemBarcode() override;
    int FNSendTag() override;
    int FNSendCustomerEmail() override;
    int FNCloseCheckEx() override;
    int Sale() override;
    int ReturnSale() override;
    int CloseCheckEx() override;
    int CancelCheck() override;
    int SysAdminCancelCheck() override;
    int ContinuePrint() override;
    int RepeatDocument() override;
    int CashIncome() override;
    int CashOutcome() override;

    int FNBeginCorrectionReceipt() override;
    int FNBuildCorrectionReceipt2() override;

    int GetFieldStruct() override;
    int ReadTable() override;
    int WriteTable() override;

    int PrintString() override;
    int PrintStringWithFont() override;
    int GetFontMetrics() override;
    int FeedDocument() override;
    int CutCheck() override;

    int ReadErrorDescription() override;

    static constexpr int kConnectTimeoutMs = 3000;
    // How long a status answer is given again without asking the device, and how long after
    // the device's last answer a kept line is taken as sound without a question. Choice: well
    // under a second, as a paper end or an opened cover is noticed by the next command anyway.
    static constexpr int kFreshMs = 500;

private:
    struct FieldShape {
        bool text = false;
        int size = 0;
    };

    // Opens the line to the target and starts the session; -1 when it cannot.
    int open();
    void close();
    int finish(int result) {
        m_props.ResultCode = result;
        return result;
    }
    int linkFailure(const QString& why);
    // Sends a request and returns its answer's result: 0 with the data in *data, the device's
    // error code, 51 for a request that does not fit its fields, -1 without an answer.
    int exchange(const QByteArray& body, bool encoded, QByteArray* data);
    template <class Request> int send(const Request& request, QByteArray* data = nullptr) {
        bool encoded = false;
        const QByteArray body = shtrih_wire::encode(request, &encoded);
        return exchange(body, encoded, data);
    }
    // Reads an answer's data as Answer; a device that says 0 and sends what cannot be read is
    // not believed: -1, and the session is over.
    template <class Answer> std::optional<Answer> read(const QByteArray& data) {
        std::optional<Answer> answer = shtrih_wire::decode<Answer>(data);
        if (!answer) {
            linkFailure(QStringLiteral("ответ кассы не разобран"));
        }
        return answer;
    }
    // A kept line still answers: reused within kFreshMs of its last answer, else after a status
    // question (a query, safe to send on a line that may be gone).
    bool keptLineAnswers();
    // The kept answer to the query `body`, if still fresh.
    std::optional<QByteArray> keptAnswer(const QByteArray& body);
    void traceNote(const QString& text);
    int passwordOnly(shtrih_wire::Code code);
    int fillStatus(const QByteArray& data);
    std::optional<FieldShape> fieldShape(int table, int field);
    std::optional<QDateTime> shiftOpening(int shiftNumber, int receiptNumber);
    int printText(shtrih_wire::Code code);
    int classicItem(shtrih_wire::Code code);
    int cash(shtrih_wire::Code code);

    QString m_logsDir;
    ShtrihLinkSettings m_target;
    std::unique_ptr<ShtrihTransport> m_transport;
    std::unique_ptr<ShtrihLink> m_link;
    QString m_linkError;
    bool m_idle = false;   // Disconnect left the line open
    qint64 m_heardAt = -1; // m_clock's time of the device's last answer in this session
    struct KeptAnswer {
        QByteArray data;
        qint64 at = 0; // m_clock's time of the answer
    };
    std::map<QByteArray, KeptAnswer> m_kept; // by request body: status queries answered 0
    QElapsedTimer m_clock;
    // Whether a receipt is open on the device, as far as this session knows: read from the
    // status, set by opening, cleared by closing and cancelling. Unknown after Connect.
    std::optional<bool> m_receiptOpen;
    QString m_storageSerial; // the fiscal storage of this session, once asked
    // What never changes on a device: the shape of its table fields, per registrar record,
    // and when a shift of a fiscal storage was opened.
    std::map<std::tuple<int, int, int>, FieldShape> m_fieldShapes;
    std::map<std::pair<QString, int>, QDateTime> m_shiftOpenings;
    std::map<int, std::unique_ptr<ShtrihTrace>> m_traces;
};
