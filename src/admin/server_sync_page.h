#pragma once
// Server-to-server synchronisation: the servers copy the members or assets that one of them
// holds and the other lacks (insert-only), batch after batch, while the screen shows the
// running totals and the statistics of the last batch.
#include "platform/http_client.h"
#include "platform/json_values.h"
#include "ui/app_bar.h"

#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QComboBox;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
namespace ui { class BusyButton; }
class QVBoxLayout;

class ServerSyncPage : public PageScaffold {
    Q_OBJECT
public:
    explicit ServerSyncPage(QWidget* parent = nullptr);
    ~ServerSyncPage() override;

    // The wait for one candidate's batch reply (300 s); tests shorten it.
    static void setBatchTimeoutForTesting(std::chrono::milliseconds timeout);
    static void resetBatchTimeout();

    // Readers of a batch reply (the run uses them; the fuzz targets run them on any text).
    // The reply text as a JSON object, or the note why it is none (" -> response tupu" ...);
    // throws AppError when it starts like JSON but does not decode.
    static std::optional<Json> _decodeBatchText(const QString& text, QString* note);
    struct BatchTotals {
        qint64 toSync = 0;
        qint64 synced = 0;
        qint64 failed = 0;
        qint64 attempted = 0;
    };
    // The totals of a batch; throws when one is not a 64-bit integer.
    static BatchTotals _readBatchTotals(const Json& reply);
    static QString _buildSyncFailureDetails(const Json& reply);
    static QString _formatCount(qint64 value);

private:
    // The HTTP client of one run: every batch request of the run goes through it, and it is
    // closed when the run ends. Certificates are verified as usual.
    class SyncHttpClient {
    public:
        QCoro::Task<HttpResponse> get(QUrl url, std::chrono::milliseconds timeout);
        void close() { m_closed = true; }

    private:
        bool m_closed = false;
    };

    struct SyncBatch {
        Json reply;      // always a JSON object
        QString address; // the candidate that answered, without the query
        int status = 0;
    };

    QCoro::Task<> _runSync();
    static QCoro::Task<SyncBatch> _fetchSyncBatch(SyncHttpClient& client, QStringList candidates, int batchSize);
    static std::unique_ptr<SyncHttpClient> _getHttpClient();
    static QStringList _candidateAddresses(const QString& syncType);
    static QString _extractStatusMessage(const Json& value);
    double _progressValue() const;

    QFrame* _buildControlCard();
    QFrame* _buildProgressCard();
    QFrame* _buildResultCard();
    void buildLevelStats(QVBoxLayout* into, const QString& title, const Json& direction);
    void refresh();

    // State
    bool _isSyncing = false;
    QString _errorText;
    std::optional<Json> _lastResult;
    QString _lastResultType; // the type of the run that produced _lastResult
    int _batchSize = 1000;
    QString _syncType = QStringLiteral("members");
    qint64 _toSyncTotal = 0;
    qint64 _syncedTotal = 0;
    qint64 _failedTotal = 0;
    int _batchCount = 0;

    // Widgets
    QLabel* m_description = nullptr;
    QComboBox* m_typeCombo = nullptr;
    QComboBox* m_batchCombo = nullptr;
    ui::BusyButton* m_syncButton = nullptr;
    QLabel* m_errorLabel = nullptr;
    QFrame* m_progressCard = nullptr;
    QLabel* m_allItems = nullptr;
    QLabel* m_syncedItems = nullptr;
    QLabel* m_failedItems = nullptr;
    QLabel* m_batches = nullptr;
    QLabel* m_updating = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_percent = nullptr;
    QFrame* m_resultCard = nullptr;
    QLabel* m_resultType = nullptr;
    QLabel* m_mainBefore = nullptr;
    QLabel* m_secondaryBefore = nullptr;
    QLabel* m_mainToSecondary = nullptr;
    QLabel* m_mainToSecondaryProgress = nullptr;
    QLabel* m_secondaryToMain = nullptr;
    QLabel* m_secondaryToMainProgress = nullptr;
    QWidget* m_levelStats = nullptr;
};
