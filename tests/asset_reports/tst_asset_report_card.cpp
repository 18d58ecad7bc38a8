// The card every asset report lists its records in: it opens and closes from a click anywhere
// on its header (the arrow, the title, the subtitle), and from Enter, Return or Space on the
// focused header; a click in its details leaves it as it is.
#include "asset_registers/asset_report_widgets.h"
#include "support/test_registry.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

using mali_reports::ExpandableCard;

class AssetReportCardTest : public QObject {
    Q_OBJECT
private slots:
    void theWholeHeaderOpensAndClosesTheCard_data()
    {
        QTest::addColumn<QString>("target"); // an objectName in the header, or a key on the focused header
        QTest::newRow("title") << "cardTitle";
        QTest::newRow("subtitle") << "cardSubtitle";
        QTest::newRow("arrow") << "cardHeader";
        QTest::newRow("Enter") << "key:Enter";
        QTest::newRow("Return") << "key:Return";
        QTest::newRow("Space") << "key:Space";
    }
    void theWholeHeaderOpensAndClosesTheCard()
    {
        QFETCH(QString, target);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* card = new ExpandableCard(QStringLiteral("assetRowCard"), QStringLiteral("Jengo la Ofisi"), QStringLiteral("Mbeya"),
                                        [](QWidget* parent) { return new QLabel(QStringLiteral("Maelezo"), parent); }, &window);
        layout->addWidget(card);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto press = [&] {
            if (target.startsWith(QLatin1String("key:"))) {
                card->header()->setFocus();
                const QString key = target.mid(4);
                QTest::keyClick(card->header(), key == QLatin1String("Enter") ? Qt::Key_Enter
                                                : key == QLatin1String("Return") ? Qt::Key_Return
                                                                                  : Qt::Key_Space);
            } else {
                auto* widget = card->findChild<QWidget*>(target);
                QVERIFY(widget);
                QTest::mouseClick(widget, Qt::LeftButton);
            }
        };
        press();
        QVERIFY(card->isOpen());
        auto* details = card->findChild<QWidget*>(QStringLiteral("cardDetails"));
        QVERIFY(details);
        QVERIFY(details->isVisible());
        // A click in the details is no header click.
        QTest::mouseClick(details, Qt::LeftButton);
        QVERIFY(card->isOpen());
        press();
        QVERIFY(!card->isOpen());
        QVERIFY(!details->isVisible());
    }
};

KELMO_TEST(AssetReportCardTest)

#include "tst_asset_report_card.moc"
