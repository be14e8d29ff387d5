// The History window on a small record: the rows it shows, its filters
// (dates as UTC days), "Export CSV…" through the dialog seam, failed rows in
// sight, a server that does not answer, a row added while it is open, and
// its place in the View menu.
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <QComboBox>
#include <QCheckBox>
#include <QDateEdit>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include "app/history_window.h"
#include "app/main_window.h"
#include "record/history_model.h"
#include "record/production_record.h"
#include "record/record_writer.h"
#include "scripted_dialogs.h"

namespace {

bool Settled(THistoryWindow& w)
{
    const THistoryModel& m = w.Model();
    return m.CurrentState() == THistoryModel::State::Idle && (m.MatchingRows() >= 0 || !m.LoadError().isEmpty());
}

}  // namespace

class TestHistoryWindow : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QDate day_ = QDate(2026, 3, 14);

private slots:
    void initTestCase()
    {
        qputenv("XDG_DATA_HOME", dir_.filePath(QStringLiteral("data")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", dir_.filePath(QStringLiteral("config")).toLocal8Bit());
        // Far from UTC: a day of the station is not a day of the time column.
        qputenv("TZ", "Pacific/Auckland");
        tzset();
        TRecordEntries rows;
        // Three rows around one UTC day: 12:00 the day before, 23:30 and 00:30 the day after.
        const QDateTime times[] = {QDateTime(day_.addDays(-1), QTime(12, 0), QTimeZone::utc()),
                                   QDateTime(day_, QTime(23, 30), QTimeZone::utc()),
                                   QDateTime(day_.addDays(1), QTime(0, 30), QTimeZone::utc())};
        for (int i = 0; i < 6; ++i) {
            TRecordEntry e = NewRecordEntry(QStringLiteral("test"), QStringLiteral("program-config"));
            e.timeUtc = times[i % 3];
            e.station = i < 3 ? QStringLiteral("bench-1") : QStringLiteral("bench-2");
            e.port = QStringLiteral("/dev/ttyUSB%1").arg(i);
            e.outcome = i == 4 ? QStringLiteral("failed") : QStringLiteral("ok");
            rows.push_back(e);
        }
        TProductionRecord record;
        QVERIFY(record.Append(rows).ok);
    }

    void filtersNarrowTheRows_data()
    {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("rows");
        QTest::newRow("all") << 0 << QString() << QString() << 6;
        QTest::newRow("failed") << 2 << QString() << QString() << 1;
        QTest::newRow("station") << 0 << QStringLiteral("bench-2") << QString() << 3;
        QTest::newRow("text, any case") << 0 << QString() << QStringLiteral("ttyusb1") << 1;
        QTest::newRow("ok at bench-2") << 1 << QStringLiteral("bench-2") << QString() << 2;
    }
    void filtersNarrowTheRows()
    {
        QFETCH(int, outcome);
        QFETCH(QString, station);
        QFETCH(QString, text);
        QFETCH(int, rows);
        THistoryWindow w;
        QTRY_VERIFY_WITH_TIMEOUT(Settled(w), 20000);
        QCOMPARE(w.HistoryTable->model()->rowCount(), 6);
        // TW_SHOT=PATH keeps a picture of the window for the README.
        if (!qEnvironmentVariableIsEmpty("TW_SHOT") && QTest::currentDataTag() == QLatin1String("all")) {
            w.show();
            QVERIFY(w.grab().save(qEnvironmentVariable("TW_SHOT")));
        }
        w.OutcomeFilter->setCurrentIndex(outcome);
        if (!station.isEmpty()) {
            QTRY_VERIFY(w.StationFilter->findText(station) > 0);
            w.StationFilter->setCurrentIndex(w.StationFilter->findText(station));
        }
        w.SearchText->setText(text);
        QTRY_COMPARE_WITH_TIMEOUT(w.HistoryTable->model()->rowCount(), rows, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(Settled(w), 20000);
        QCOMPARE(w.Model().MatchingRows(), qint64(rows));
    }

    // The dates pick UTC days, the days of the Time (UTC) column.
    void datesAreTheTimeColumnsDays()
    {
        THistoryWindow w;
        w.FromDate->setDate(day_);
        w.ToDate->setDate(day_);
        w.FromCheck->setChecked(true);
        w.ToCheck->setChecked(true);
        QTRY_VERIFY_WITH_TIMEOUT(Settled(w), 20000);
        QCOMPARE(w.HistoryTable->model()->rowCount(), 2);
        for (int r = 0; r < 2; ++r) QCOMPARE(w.Model().EntryAt(r).timeUtc.date(), day_);
    }

    void exportWritesTheRowsShown()
    {
        TScriptedDialogs dialogs;
        TDialogsScope scope(&dialogs);
        const QString path = dir_.filePath(QStringLiteral("out.csv"));
        dialogs.saveNames.push_back(path);
        THistoryWindow w;
        w.OutcomeFilter->setCurrentIndex(2);
        QTRY_VERIFY_WITH_TIMEOUT(Settled(w), 20000);
        w.ExportClick();
        QTRY_VERIFY_WITH_TIMEOUT(w.ExportButton->isEnabled() && QFile::exists(path), 20000);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[1].contains("/dev/ttyUSB4"));
        // The record's rows are their owner's only, as the record itself.
        QCOMPARE(f.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions{});
        QVERIFY2(w.Status->text().contains(path), qPrintable(w.Status->text()));
    }

    // At the default size the outcome is in sight, and a failed row is tinted.
    void failedRowsStandOut()
    {
        THistoryWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTRY_VERIFY_WITH_TIMEOUT(Settled(w), 20000);
        QHeaderView* header = w.HistoryTable->horizontalHeader();
        QVERIFY(header->sectionViewportPosition(THistoryModel::Outcome) >= 0);
        QVERIFY(header->sectionViewportPosition(THistoryModel::Outcome) + header->sectionSize(THistoryModel::Outcome)
                <= w.HistoryTable->viewport()->width());
        int failed = -1, ok = -1;
        for (int r = 0; r < w.Model().rowCount(); ++r) (w.Model().EntryAt(r).Failed() ? failed : ok) = r;
        QVERIFY(failed >= 0 && ok >= 0);
        const QImage shot = w.HistoryTable->viewport()->grab().toImage();
        // A point of an empty cell of each row.
        auto colour = [&](int row) {
            const QRect cell = w.HistoryTable->visualRect(w.Model().index(row, THistoryModel::Error));
            return shot.pixelColor(cell.center() * shot.devicePixelRatio());
        };
        QVERIFY2(colour(failed) != colour(ok), qPrintable(colour(failed).name()));
    }

    // A server that takes the connection and never answers: the window says
    // so at once, stays live, can stop waiting, and never shows the password.
    void silentServerShowsConnecting()
    {
        // Listening, never accepting: the kernel completes the connection, no one answers.
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(server >= 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QVERIFY(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        QVERIFY(::listen(server, 8) == 0);
        QVERIFY(::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length) == 0);
        const int port = ntohs(address.sin_port);
        TScriptedDialogs dialogs;
        TDialogsScope scope(&dialogs);
        auto w = std::make_unique<THistoryWindow>();
        w->show();
        w->RecordLocation->setText(QStringLiteral("postgresql://line:s3cret@127.0.0.1:%1/tw").arg(port));
        w->ApplyLocationClick();
        QVERIFY(w->Status->text().contains(QStringLiteral("connecting…")));
        QVERIFY(w->CancelButton->isVisible());
        // The window thread keeps running: a 20 ms timer fires on time.
        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(20);
        QTest::qWait(500);
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
        QVERIFY(w->Status->text().contains(QStringLiteral("connecting…")));
        QTest::mouseClick(w->CancelButton, Qt::LeftButton);
        QVERIFY(!w->CancelButton->isVisible());
        QVERIFY2(w->Status->text().contains(QStringLiteral("Reload")), qPrintable(w->Status->text()));
        for (const QString& shown : {w->Status->text(), w->RecordLocation->text(), w->windowTitle()})
            QVERIFY2(!shown.contains(QStringLiteral("s3cret")), qPrintable(shown));
        QVERIFY(w->RecordLocation->text().startsWith(QStringLiteral("postgresql://line@127.0.0.1")));
        // Back to this computer's record.
        w->RecordLocation->clear();
        w->ApplyLocationClick();
        w.reset();
        ::close(server);
    }

    // Rows a shared record out of reach could not take wait here: told.
    void waitingRowsAreTold()
    {
        const QString refused = QStringLiteral("postgresql://line:s3cret@127.0.0.1:1/tw");
        TRecordEntry e = NewRecordEntry(QStringLiteral("test"), QStringLiteral("read-config"));
        e.outcome = QStringLiteral("ok");
        {
            TProductionRecord record(refused);
            QVERIFY(record.Append({e}).ok);
        }
        TScriptedDialogs dialogs;
        TDialogsScope scope(&dialogs);
        THistoryWindow w;
        w.RecordLocation->setText(refused);
        w.ApplyLocationClick();
        QTRY_VERIFY_WITH_TIMEOUT(w.Model().CurrentState() == THistoryModel::State::Idle && w.Model().WaitingRows() == 1, 20000);
        QVERIFY2(w.Status->text().contains(QStringLiteral("cannot be read")), qPrintable(w.Status->text()));
        QVERIFY2(w.Status->text().contains(QStringLiteral("1 row(s) wait")), qPrintable(w.Status->text()));
        QVERIFY(!w.Status->text().contains(QStringLiteral("s3cret")));
        w.RecordLocation->clear();
        w.ApplyLocationClick();
    }

    // Runs last: it adds a row.
    void rowAddedAppearsWithoutReload()
    {
        THistoryWindow w;
        w.show();
        QTRY_VERIFY_WITH_TIMEOUT(Settled(w), 20000);
        const int before = w.Model().rowCount();
        TRecordEntry e = NewRecordEntry(QStringLiteral("test"), QStringLiteral("read-config"));
        e.port = QStringLiteral("/dev/ttyNEW");
        e.outcome = QStringLiteral("ok");
        TRecordWriter::Post(e);
        QVERIFY(TRecordWriter::Flush(20000));
        QTRY_COMPARE_WITH_TIMEOUT(w.Model().rowCount(), before + 1, 20000);
        QCOMPARE(w.Model().EntryAt(0).port, QStringLiteral("/dev/ttyNEW"));
        QTRY_COMPARE_WITH_TIMEOUT(w.Model().MatchingRows(), qint64(before + 1), 20000);
    }

    void viewMenuOpensIt()
    {
        TTarnwickForm form;
        QAction* history = form.findChild<QAction*>(QStringLiteral("History1"));
        QVERIFY(history);
        history->trigger();
        auto* w = form.findChild<THistoryWindow*>();
        QVERIFY(w && w->isVisible());
    }
};

QTEST_MAIN(TestHistoryWindow)
#include "test_history_window.moc"
