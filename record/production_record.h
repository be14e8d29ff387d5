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
#include <QVariantList>
#include <functional>

class QSqlDatabase;
class QSqlQuery;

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
    int sentLater = 0;    // rows that waited (in the spool) and are stored now
    int spooled = 0;      // rows their record could not take, kept in the spool: not recorded yet
    int lost = 0;         // rows that could not even be kept in the spool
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
    // The shared URL holds a password (other users see it in the process list).
    bool HasPasswordInLocation() const;

    // Stores the rows in one transaction. Rows the record cannot take go to
    // the spool beside the local file (record/record_spool.h) and the notice
    // says why and what to do: for a shared record out of reach that is
    // expected (ok stays true, keptLocally), for the local file it is not
    // (ok false, spooled). One batch of the rows that waited for this
    // record is stored first.
    TRecordResult Append(const TRecordEntries& rows);
    // Stores one batch of the rows waiting for this record.
    TRecordResult SendPending();
    // Rows waiting for this record (-1 on error).
    int PendingCount();
    // The name waiting rows carry: the local file's absolute path, or the
    // shared record's URL without its password.
    QString SpoolTarget() const;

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

    // For a reader with a query of its own (the History window): the rows
    // of production_record (the shared record when one is set, else the
    // local file) that `sql` selects. `sql` is the statement after its
    // column list ("FROM production_record r WHERE … ORDER BY … LIMIT …"),
    // handed to `each` one by one as they are read.
    bool SelectEntries(const QString& sql, const QVariantList& values, const std::function<void(const TRecordEntry&)>& each,
                       QString* error);
    // The first column of each row a whole statement gives, as text.
    bool SelectValues(const QString& sql, const QVariantList& values, QStringList* out, QString* error);
    // Asked now and then during those two reads on the SQLite file: true
    // ends the read at once (it fails), for a reader whose question went stale.
    void SetReadInterrupt(std::function<bool()> stop) { readInterrupt_ = std::move(stop); }

    QString LastError() const { return error_; }

private:
    bool OpenLocal();
    bool OpenShared();
    bool StoreLocal(const TRecordEntries& rows, const char* table);
    void TrimWal(QSqlDatabase& db);
    bool StoreShared(const TRecordEntries& rows);
    int SendPendingRows(QString* error);
    int StoreBacklog(QString* error);
    // The database that takes rows (shared or local), opened; its kind.
    bool OpenWriter(QString* connection, bool* postgres, QString* error);

    QString location_;
    QString localPath_;
    bool shared_ = false;
    QString localName_;   // QSqlDatabase connection names
    QString sharedName_;
    bool localOpen_ = false;
    bool sharedOpen_ = false;
    bool connectFailed_ = false;  // the last try to connect to the shared record failed
    QString error_;
    // The reads of SelectEntries and SelectValues.
    std::function<bool()> readInterrupt_;
    bool ReadQuery(const QString& sql, const QVariantList& values, const std::function<void(const QSqlQuery&)>& row,
                   QString* error);
};

// The column names of the record, in the order of the exports.
const QStringList& RecordColumns();
// A time as the record keeps it: fixed-width UTC text, which sorts as time.
QString RecordTimeText(const QDateTime& t);
// A row's value for a column of RecordColumns(), and the way back.
QString RecordValue(const TRecordEntry& e, int column);
void SetRecordValue(TRecordEntry& e, int column, const QString& value);
