// The shared body of a loading screen and the search-and-pick dialog, used as a user uses them:
// the dialog is opened over a navigator, typed into and answered with Enter, a click or Escape;
// the body is switched through its states and its retry button pressed.
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/navigator.h"
#include "ui/pick_list_dialog.h"
#include "ui/state_stack.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <memory>
#include <optional>

namespace {

const QStringList kNames{"FARAGHA YA UYOLE", "Faragha ya Isanga", "Kihesa", "Mwanjelwa"};

// A window filled by a navigator with one page (a button that has the focus), and the dialog
// opened over it.
struct PickWindow {
    QWidget window;
    Navigator* nav = new Navigator(&window);
    QPushButton* field = new QPushButton(QStringLiteral("Faragha"));
    // What the dialog answered; shared with the running dialog, which may outlive a failed row.
    struct Answer {
        bool done = false;
        std::optional<QString> picked;
    };
    std::shared_ptr<Answer> answer = std::make_shared<Answer>();
    const bool& done = answer->done;
    const std::optional<QString>& picked = answer->picked;

    PickWindow()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(nav);
        auto* page = new QWidget();
        auto* pageLayout = new QVBoxLayout(page);
        pageLayout->addWidget(field);
        pageLayout->addStretch(1);
        nav->push(page);
        window.resize(800, 700);
        window.show();
    }

    static QCoro::Task<void> run(Navigator* nav, std::shared_ptr<Answer> answer, ui::PickListOptions options)
    {
        answer->picked = co_await ui::pickFromList(nav, kNames, options);
        answer->done = true;
    }

    bool open()
    {
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        field->setFocus();
        ui::PickListOptions options;
        options.title = QStringLiteral("Faragha");
        run(nav, answer, options);
        return testing_support::waitUntil([this] { return search() && search()->isVisible() && search()->hasFocus(); });
    }
    QLineEdit* search() const { return window.findChild<QLineEdit*>(QStringLiteral("pickerSearch")); }
    QListWidget* list() const { return window.findChild<QListWidget*>(QStringLiteral("pickerList")); }
    QStringList rows() const
    {
        QStringList out;
        for (int i = 0; i < list()->count(); ++i)
            if (!list()->item(i)->isHidden())
                out << list()->item(i)->text();
        return out;
    }
    QString highlighted() const
    {
        QListWidgetItem* item = list()->currentItem();
        return item && item->isSelected() && !item->isHidden() ? item->text() : QString();
    }
    bool closed() { return testing_support::waitUntil([this] { return done && nav->overlays().isEmpty(); }); }
};

} // namespace

class SharedWidgetsTest : public QObject {
    Q_OBJECT

private slots:
    // Opening: the search field has the focus, every name is listed and the first one is
    // highlighted, so Enter at once picks it.
    void pickerOpensOnTheFirstName()
    {
        PickWindow w;
        QVERIFY(w.open());
        QCOMPARE(QApplication::focusWidget(), w.search());
        QCOMPARE(w.rows(), kNames);
        QCOMPARE(w.highlighted(), kNames.first());
        QTest::keyClick(w.search(), Qt::Key_Return);
        QVERIFY(w.closed());
        QCOMPARE(w.picked, std::optional<QString>(kNames.first()));
        // The focus is back where it was before the dialog opened.
        QCOMPARE(QApplication::focusWidget(), w.field);
    }

    // Typing narrows the list by the trimmed, case-blind text; the first shown name is
    // highlighted, Down moves the highlight, Enter picks it; Escape or a search that finds
    // nothing picks nothing.
    void pickerFiltersAndPicks_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("downs");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QString>("highlight");
        QTest::addColumn<bool>("escape");  // Escape in place of Enter
        QTest::addColumn<QString>("picked");  // empty: none
        QTest::newRow("capitals match any case, first highlighted")
            << "FARAGHA" << 0 << QStringList{"FARAGHA YA UYOLE", "Faragha ya Isanga"} << "FARAGHA YA UYOLE" << false << "FARAGHA YA UYOLE";
        QTest::newRow("Down moves to the next match") << "faragha" << 1 << QStringList{"FARAGHA YA UYOLE", "Faragha ya Isanga"}
                                                      << "Faragha ya Isanga" << false << "Faragha ya Isanga";
        QTest::newRow("blanks around the text are ignored") << "  kihesa " << 0 << QStringList{"Kihesa"} << "Kihesa" << false << "Kihesa";
        QTest::newRow("a blank text lists every name") << "   " << 2 << kNames << "Kihesa" << false << "Kihesa";
        QTest::newRow("no match: Enter picks nothing, Escape closes") << "zzz" << 0 << QStringList{} << "" << false << "";
        QTest::newRow("Escape closes without a name") << "isanga" << 0 << QStringList{"Faragha ya Isanga"} << "Faragha ya Isanga" << true << "";
    }
    void pickerFiltersAndPicks()
    {
        QFETCH(QString, typed);
        QFETCH(int, downs);
        QFETCH(QStringList, shown);
        QFETCH(QString, highlight);
        QFETCH(bool, escape);
        QFETCH(QString, picked);
        PickWindow w;
        QVERIFY(w.open());
        QTest::keyClicks(w.search(), typed);
        for (int i = 0; i < downs; ++i)
            QTest::keyClick(w.search(), Qt::Key_Down);
        QCOMPARE(w.rows(), shown);
        QCOMPARE(w.highlighted(), highlight);
        // The keys went to the search field, which keeps the focus.
        QCOMPARE(QApplication::focusWidget(), w.search());
        if (escape) {
            QTest::keyClick(w.search(), Qt::Key_Escape);
        } else {
            QTest::keyClick(w.search(), Qt::Key_Return);
            if (picked.isEmpty()) {
                // Nothing to pick: the dialog stays open until Escape.
                QCoreApplication::processEvents();
                QVERIFY(!w.done && w.search()->isVisible());
                QTest::keyClick(w.search(), Qt::Key_Escape);
            }
        }
        QVERIFY(w.closed());
        QCOMPARE(w.picked, picked.isEmpty() ? std::nullopt : std::optional<QString>(picked));
    }

    // A click on a name picks it.
    void pickerPicksTheNameClicked()
    {
        PickWindow w;
        QVERIFY(w.open());
        QListWidget* list = w.list();
        const QRect row = list->visualItemRect(list->item(2));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
        QVERIFY(w.closed());
        QCOMPARE(w.picked, std::optional<QString>(kNames.at(2)));
    }

    // The body shows one state at a time, found by what it is and not by its place (a page the
    // screen inserts before the others changes nothing); the message is shown as typed.
    void stackShowsOneState()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* stack = new ui::StateStack(&window);
        layout->addWidget(stack);
        auto* content = new QLabel(QStringLiteral("orodha"));
        stack->setContent(content);
        auto* first = new QLabel(QStringLiteral("Omba Ripoti"));
        stack->insertWidget(0, first);
        QLabel* message = stack->messageLabel();
        window.resize(500, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        stack->setCurrentWidget(first);
        QVERIFY(first->isVisible() && !stack->loadingIndicator()->isVisible());
        stack->showLoading();
        QVERIFY(stack->isLoadingShown());
        QVERIFY(stack->loadingIndicator()->isVisible() && !content->isVisible() && !message->isVisible());
        QCOMPARE(stack->message(), QString());
        const QString text = QStringLiteral("Kuna tatizo: <b>500</b>");
        stack->showMessage(text);
        QVERIFY(message->isVisible() && !stack->loadingIndicator()->isVisible() && !content->isVisible());
        QCOMPARE(stack->message(), text);
        QCOMPARE(message->textFormat(), Qt::PlainText);
        stack->showContent();
        QVERIFY(content->isVisible() && !message->isVisible() && !stack->isLoadingShown());
        QCOMPARE(stack->message(), QString());
    }

    // With a retry action the message page has a "Jaribu tena" button that runs it, by mouse
    // or by keys.
    void stackRetryRunsTheAction()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* stack = new ui::StateStack(&window);
        layout->addWidget(stack);
        int retries = 0;
        QPushButton* retry = stack->addRetry([&retries] { ++retries; });
        stack->setContent(new QLabel(QStringLiteral("orodha")));
        window.resize(500, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        stack->showMessage(QStringLiteral("Imeshindikana kupakia data"));
        QVERIFY(retry->isVisible());
        QCOMPARE(retry->text(), QStringLiteral("Jaribu tena"));
        QTest::mouseClick(retry, Qt::LeftButton);
        retry->setFocus();
        QTest::keyClick(retry, Qt::Key_Space);
        QCOMPARE(retries, 2);
        stack->showContent();
        QVERIFY(!retry->isVisible());
    }
};

KELMO_TEST(SharedWidgetsTest)
#include "tst_shared_widgets.moc"
