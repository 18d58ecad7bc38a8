// The start-up's font preparation: the worker ends by itself (the main thread meanwhile uses the
// font database, so the two take its lock in turn), leaves the database filled, and a repeated
// call is harmless.
#include "platform/font_preparation.h"
#include "support/test_registry.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>
#include <QThreadPool>

class TestFontPreparation : public QObject {
    Q_OBJECT

private slots:
    void preparedWhileTheMainThreadMeasuresText()
    {
        for (int round = 0; round < 2; ++round) {
            font_preparation::prepareInBackground();
            // The main thread goes on at once, as the first window does.
            QLabel label(QStringLiteral("KELMO"));
            QVERIFY(label.sizeHint().width() > 0);
            QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
            QVERIFY(!QFontDatabase::families().isEmpty());
            QVERIFY(QFontMetrics(QGuiApplication::font()).horizontalAdvance(QStringLiteral("KELMO")) > 0);
        }
    }
};

KELMO_TEST(TestFontPreparation)
#include "tst_font_preparation.moc"
