#pragma once
// The production record: one row per operation that wrote to or tested a
// module, kept in a database. By default a SQLite file of this user
// ($XDG_DATA_HOME/tarnwick/record.sqlite, 0600, WAL, a busy time-out, so the
// panel and many tool processes write at once); with a postgresql:// URL a
// database that a line of stations shares, the local file then keeping the
// rows that could not be sent until they can. The schema is made and
// migrated here (table schema_version). One object per thread: its
// connections belong to the thread that first uses it.
#include <QDateTime>
#include <QString>
#include <QStringList>

class QSqlDatabase;

#include "record/record_entry.h"
#include "record/unit_reservation.h"

struct TRecordQuery {
    QDateTime since;      // invalid: from the start
    QDateTime until;      // invalid: up to now
    bool failedOnly = false;
    QString port;         // the device path or its by-id name
    QString pairId;
    QString station;
};

struct TRecordResult {
    bool ok = false;      // every row is stored (shared or kept locally)
    int stored = 0;       // rows in the record they were meant for
    int keptLocally = 0;  // rows kept locally for a shared record that could not be reached
    int sentLater = 0;    // rows kept earlier and sent now
    QString notice;       // what the station should be told; empty when all went as asked
};

class TProductionRecord {
public:
    // location: empty for the default SQLite file, a file path (or
    // sqlite:PATH) for another, postgresql://USER:PASSWORD@HOST:PORT/DB for
    // a shared one (?host=DIR for a Unix socket's folder, ?port=, ?user=). localPath: the
    // SQLite file; empty for the default.
    explicit TProductionRecord(const QString& location = {}, const QString& localPath = {});
    ~TProductionRecord();
    TProductionRecord(const TProductionRecord&) = delete;
    TProductionRecord& operator=(const TProductionRecord&) = delete;

    static QString DefaultLocalPath();
    static bool IsSharedLocation(const QString& location);

    bool IsShared() const { return shared_; }
    QString LocalPath() const { return localPath_; }
    // Where rows go, for messages: the URL without its password.
    QString Describe() const;

    // Stores the rows in one transaction. A shared record that cannot be
    // reached gets them later: they are kept locally (ok stays true, the
    // notice says so). Rows kept earlier are sent first.
    TRecordResult Append(const TRecordEntries& rows);
    // Sends the rows kept locally for the shared record.
    TRecordResult SendPending();
    // Rows waiting locally for the shared record (-1 on error).
    int PendingCount();

    // The rows that match, oldest first. From the shared record when one is
    // set (and reachable), else from the local file.
    bool Select(const TRecordQuery& query, TRecordEntries* out, QString* error);

    // Reserves one unit address per request, all in one transaction, in the
    // record rows go to (a shared record must be reachable). False with
    // *error and nothing reserved when any of them cannot be given. See
    // record/unit_reservation.h.
    bool ReserveUnitAddresses(const std::vector<TUnitRequest>& requests, std::vector<TUnitReservation>* out,
                              QString* error);
    // Ends a reservation of runId: "used" (ok) or "failed", with the row of
    // the try when there is one. Append() does this by itself for a row that
    // carries its unit address and run id; this is for a try that leaves no row.
    bool MarkUnitAddress(const QString& address, const QString& runId, bool ok, const QString& rowId, QString* error);

    QString LastError() const { return error_; }

private:
    bool OpenLocal();
    bool OpenShared();
    bool StoreLocal(const TRecordEntries& rows, const char* table);
    void TrimWal(QSqlDatabase& db);
    bool StoreShared(const TRecordEntries& rows);
    int SendPendingRows(QString* error);
    // The database that takes rows (shared or local), opened; its kind.
    bool OpenWriter(QString* connection, bool* postgres, QString* error);

    QString location_;
    QString localPath_;
    bool shared_ = false;
    QString localName_;   // QSqlDatabase connection names
    QString sharedName_;
    bool localOpen_ = false;
    bool sharedOpen_ = false;
    QString error_;
};

// The column names of the record, in the order of the exports.
const QStringList& RecordColumns();
// A time as the record keeps it: fixed-width UTC text, which sorts as time.
QString RecordTimeText(const QDateTime& t);
// A row's value for a column of RecordColumns().
QString RecordValue(const TRecordEntry& e, int column);
