// The registration screen driven as a user would: fill the form, press submit, and check
// what reached the fake servers, what went into the offline queue and what the screen shows.
#include "core/app_theme.h"
#include "core/submissions_in_flight.h"
#include "core/offline_sync_service.h"
#include "core_shell/close_cases.h"
#include "core/locale_provider.h"
#include "core/theme_provider.h"
#include "members/member_record.h"
#include "members/registration_page.h"
#include "platform/key_value_store.h"
#include "support/colour_contrast.h"
#include "support/fake_file_dialogs.h"
#include "support/test_helpers.h"
#include "support/test_registry.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui/style.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

using testing_support::waitUntil;

// Lets a FakeReply be a table column, as closingTheWindowDuringThePost_data needs. The other
// tables carry a ReplyMode as an int and turn it into a reply inside the test.
Q_DECLARE_METATYPE(FakeReply)

namespace {

// Unscoped, so a table can hold int(Success) in a plain int column. Dropped has no case of its own
// in replyFor and is served by its default branch.
enum ReplyMode { Success, SuccessNoMessage, SuccessAsText, Refused, Html, Dropped, WarnedSuccess, EmptyAt200, RefusedWith500 };

// The registration may be on a server: said plainly, never queued.
const char* const kMayHaveArrived = "Hatukupata jibu kamili la server: huenda mwanajumuiya tayari amesajiliwa. "
                                    "Angalia orodha ya wanajumuiya kabla ya kumsajili tena.";

// Takes an int because that is what the tables hold. A value without a case, Dropped among them,
// gives a connection that is dropped without an answer.
FakeReply replyFor(int mode)
{
    switch (mode) {
    case Success:
        return FakeReply::json({{"success", true}, {"message", "Usajili umefanikiwa"}});
    case SuccessNoMessage:
        return FakeReply::json({{"success", true}});
    // "success" is the text "true" and not the boolean. The form must not take this for an
    // acceptance: replyOutcomes expects the message as an error and the form kept.
    case SuccessAsText:
        return FakeReply::json({{"success", "true"}, {"message", "Jibu si sahihi"}});
    case Refused:
        return FakeReply::json({{"success", false}, {"message", "Mwanajumuiya yupo tayari"}});
    case Html:
        return FakeReply::text("<html><body>Internal Server Error</body></html>", 500);
    case WarnedSuccess:
        // A PHP script with display_errors on: it ran, and warned before its JSON.
        return FakeReply::text("<br />\n<b>Warning</b>:  Undefined array key \"x\" in <b>/var/www/html/register_member.php</b> on line "
                               "<b>4</b><br />\n{\"success\":true,\"message\":\"Usajili umefanikiwa\"}",
                               200, "application/json");
    case EmptyAt200:
        return FakeReply::text("", 200, "application/json");
    // The body is a readable refusal, but the status is 500. The status decides: such a post
    // counts as failed and stays queued, while the same kind of body with status 200 is a final
    // refusal.
    case RefusedWith500:
        return FakeReply::json({{"success", false}, {"message", "Hitilafu ya server"}}, 500);
    default:
        return FakeReply::drop();
    }
}

// Reads the stored text itself instead of asking the service. The service leaves an entry out of
// its pending count while its post runs, and the tests need to see that entry too. A missing or
// empty text counts as 0.
int queueLength()
{
    const auto text = KeyValueStore::instance().getString(QString::fromLatin1(OfflineSyncService::kStoreKey));
    if (!text || text->isEmpty())
        return 0;
    return int(json::parse(*text).size());
}

// The stored entries in their order. Callers check queueLength() before they read entry 0, since
// an empty store gives an empty array.
Json queue()
{
    const auto text = KeyValueStore::instance().getString(QString::fromLatin1(OfflineSyncService::kStoreKey));
    return text && !text->isEmpty() ? json::parse(*text) : Json::array();
}

// A window with a navigator that hosts the registration screen, and the fakes around it: a
// plain window, or the program's main window (whose close waits for the registration).
struct Screen {
    enum class Host { Plain, MainWindow };

    // Members are destroyed in reverse order, so the window and the page in it go before the file
    // dialogs and the servers they use. Keep the servers and dialogs above the host.
    testing_support::TwoServers servers;
    FakeFileDialogs dialogs;
    std::unique_ptr<QWidget> host;
    // Bound to *host, so it must be declared after host: members are initialised in the order of
    // their declaration.
    QWidget& window;
    // Neither nav nor page is owned here. The navigator belongs to the window, and the page goes
    // away with it unless a test deletes the page earlier.
    Navigator* nav = nullptr;
    RegistrationPage* page = nullptr;

    // The scope "ZOTE" leaves the zone field open, so a test that is not about zones starts
    // without a lock.
    static Json defaultUser()
    {
        return Json{{"id", 7}, {"name", "Mary Admin"}, {"email", "mary@kelmo.example"}, {"zone_scope", "ZOTE"}};
    }
    // The constructor for a plain window. With no argument only this one fits, because the other
    // has no default for its host.
    explicit Screen(Json user = defaultUser())
        : Screen(Host::Plain, std::move(user))
    {
    }
    // Builds the surroundings before the page: replies first, then the navigator, then the page,
    // and the window is shown last. Both branches of the host's choice must have the type
    // unique_ptr<QWidget>, hence the explicit conversion of the MyApp pointer.
    explicit Screen(Host where, Json user = defaultUser())
        : host(where == Host::MainWindow ? std::unique_ptr<QWidget>(std::make_unique<MyApp>()) : std::make_unique<QWidget>())
        , window(*host)
    {
        // Both servers start with an empty member list and accept registrations. The duplicate
        // check therefore finds nobody unless a test sets another route.
        servers.primary.route("fetch_members.php", FakeReply::json({{"data", Json::array()}}));
        servers.secondary.route("fetch_members.php", FakeReply::json({{"data", Json::array()}}));
        servers.primary.route("register_member.php", replyFor(Success));
        servers.secondary.route("register_member.php", replyFor(Success));
        window.resize(1200, 900);
        // The main window brings its own navigator. In a plain window one is created and sized by
        // hand, since no layout does it.
        if (MyApp* app = mainWindow()) {
            nav = app->navigator();
        } else {
            nav = new Navigator(&window);
            nav->resize(1200, 900);
        }
        page = new RegistrationPage(std::move(user));
        nav->push(page);
        window.show();
    }
    // Null for a plain window, so this also tells which kind of host the screen has.
    MyApp* mainWindow() const { return qobject_cast<MyApp*>(host.get()); }

    // Searches below the navigator, so dialogs opened over the page are found as well as its
    // fields. A missing widget gives null after a warning with its name, which shows in the log
    // which lookup went wrong.
    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        T* w = nav->findChild<T*>(name);
        if (!w)
            qWarning() << "no widget named" << name;
        return w;
    }
    // Sends single key presses, so the field's own handling of typed text runs, such as turning it
    // to upper case. The text goes in at the cursor and does not replace what is there.
    void type(const QString& name, const QString& text) { QTest::keyClicks(find<QLineEdit>(name), text); }
    QString text(const QString& name) const { return find<QLineEdit>(name)->text(); }
    // Sets the index from code, which emits currentIndexChanged but not activated. An item that is
    // not in the list gives index -1, which leaves the box without a choice.
    void choose(const QString& name, const QString& item)
    {
        auto* box = find<QComboBox>(name);
        box->setCurrentIndex(box->findText(item));
    }
    // True also for a field that is scrolled out of view: isVisible() asks whether the widget and
    // its parents are shown, not whether it can be seen.
    bool shown(const QString& name) const { return find(name)->isVisible(); }

    // Opens the picker by a click, sets the date and waits until the field shows it as yyyy-MM-dd.
    // It returns a bool so that the calling test can stop with its own QVERIFY.
    bool pickDate(const QDate& date)
    {
        QTest::mouseClick(find("dobField"), Qt::LeftButton);
        auto* calendar = nav->findChild<QCalendarWidget*>("datePickerCalendar");
        if (!calendar)
            return false;
        calendar->setSelectedDate(date);
        find<QPushButton>("datePickerOk")->click();
        return waitUntil([&] { return text("dobField") == date.toString("yyyy-MM-dd"); });
    }
    // Types the search, then clicks the item in the list. A QVERIFY that fails in here returns
    // from this helper only; the test is marked as failed but runs on.
    void pick(const QString& pickerName, const QString& search, const QString& item)
    {
        QTest::mouseClick(find(pickerName), Qt::LeftButton);
        auto* dialog = nav->findChild<QWidget*>("searchablePickerDialog");
        QVERIFY(dialog);
        QTest::keyClicks(dialog->findChild<QLineEdit*>("pickerSearch"), search);
        auto* list = dialog->findChild<QListWidget*>("pickerList");
        // findItems also returns items the search has hidden, so the check that the item is not
        // hidden is what proves the search kept it.
        const auto items = list->findItems(item, Qt::MatchExactly);
        QVERIFY(!items.isEmpty());
        QVERIFY(!items.first()->isHidden());
        // The click goes to the viewport, because visualItemRect gives its rectangle in viewport
        // coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(items.first()).center());
        // Waits for the dialog to be gone, since the region and district pickers share one object
        // name and the next pick would otherwise find this one.
        QVERIFY(waitUntil([&] { return !nav->findChild<QWidget*>("searchablePickerDialog"); }));
    }
    // Typed in lower case; the form turns it to upper case, which is why the checks expect "JOHN"
    // and "DOE".
    void fillNames()
    {
        type("firstNameField", "john");
        type("lastNameField", "doe");
    }
    void consent() { find<QCheckBox>("consentCheck")->click(); }
    void submit() { find<QPushButton>("submitButton")->click(); }

    // Empty when no message is showing, so comparing with an empty string means "no message on the
    // screen". The bar's own text is not read in that case.
    QString snackText() const { return nav->snackBar()->isShowing() ? nav->snackBar()->text() : QString(); }
    SnackBar::Kind snackKind() const { return nav->snackBar()->kind(); }
    // Waits for the message and for the progress cover to go, so the form can be used again when
    // this returns true.
    bool waitForSnack(const QString& expected)
    {
        return waitUntil([&] { return snackText() == expected && !nav->isProgressCoverShown(); });
    }
    QWidget* successDialog() const { return nav->findChild<QWidget*>("registrationSuccessDialog"); }
    // The first registration the primary received, or null when there was none. Tests wait for the
    // request before they call this.
    Json sentRecord() const
    {
        const auto sent = servers.primary.requestsTo("register_member.php");
        return sent.isEmpty() ? Json() : sent.first().json();
    }
};

const QString kDuplicate = QStringLiteral("Taarifa zinafanana na mwanajumuiya aliyesajiliwa tayari. Tafadhali hakiki taarifa.");
// The two "saved" messages differ in their cause: this one appears when the device has no
// connection and nothing is sent, the next one when a post was tried and failed.
const QString kOffline = QStringLiteral("Hakuna internet. Taarifa zimehifadhiwa kwenye kifaa na zitatumwa zikija mtandao.");
const QString kFailed = QStringLiteral("Mtandao umevurugika. Taarifa zimehifadhiwa na zitatumwa auto zikija internet.");

// Sets the provider and applies the matching theme in one go, so the two cannot disagree. The
// cleanup calls it with false, which gives the next test the light theme.
void useTheme(bool dark)
{
    ThemeProvider::instance().toggleTheme(dark);
    applyAppTheme(dark ? darkTheme() : lightTheme());
}

// A photo of one colour all over.
QString writePlainPhoto(const QTemporaryDir& dir, const QColor& colour)
{
    const QString path = dir.filePath("plain.png");
    // The format has no alpha and PNG is lossless, so the photo keeps the exact colour. The camera
    // button test compares its pixels with ==.
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(colour);
    image.save(path);
    return path;
}

// A small valid picture for the tests that care about the file and its bytes, not about how it
// looks.
QString writeImage(const QTemporaryDir& dir)
{
    const QString path = dir.filePath("face.png");
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    image.save(path);
    return path;
}

} // namespace

class RegistrationPageTest : public QObject {
    Q_OBJECT
private slots:
    // Qt runs this before every test function and every table row, so each row begins with an
    // empty offline queue, both in the store and in the service.
    void init()
    {
        KeyValueStore::instance().remove(QString::fromLatin1(OfflineSyncService::kStoreKey));
        OfflineSyncService::instance().resetForTesting();
    }

    void cleanup()
    {
        // Done first, because the check after it returns from this function when it fails and
        // would skip the reset.
        useTheme(false);
        // A submission still under way here would end in a later test, against servers that
        // may listen on this one's ports again, and close or keep open a window of that test.
        QVERIFY2(waitUntil([] { return SubmissionsInFlight::instance().count() == 0; }), "a submission outlived its test");
    }

    // The camera button on the photo reads the same over any photo, in both themes: its icon on
    // its disc by 4.5:1, its outline against the photo just outside it by 3:1 (the ring or the
    // disc, whichever stands out), and its focus ring at 3:1 against what it covers.
    void cameraButtonReadsOverAnyPhoto_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("photo"); // a colour name, or "fill": the button's own fill
        // Three photos in two themes make six rows. White and black are the extremes, and the
        // button's own fill is the case where the disc vanishes into the photo and only the ring
        // can mark its edge.
        for (const bool dark : {false, true}) {
            const char* theme = dark ? "dark" : "light";
            QTest::newRow(qPrintable(QStringLiteral("white photo, %1").arg(theme))) << dark << "white";
            QTest::newRow(qPrintable(QStringLiteral("black photo, %1").arg(theme))) << dark << "black";
            QTest::newRow(qPrintable(QStringLiteral("photo in the button's colour, %1").arg(theme))) << dark << "fill";
        }
    }
    void cameraButtonReadsOverAnyPhoto()
    {
        QFETCH(bool, dark);
        QFETCH(QString, photo);
        // The theme is set before the screen is built and before the "fill" colour is read, since
        // style::colours() is asked for the colour that belongs to this theme.
        useTheme(dark);
        Screen s;
        QTemporaryDir dir;
        const QColor colour = photo == QLatin1String("fill") ? style::colours().brandStrong : QColor(photo);
        s.dialogs.answerPath(writePlainPhoto(dir, colour));
        auto* button = s.find<QPushButton>("pickPhotoButton");
        QTest::mouseClick(button, Qt::LeftButton);
        auto* view = s.find<QLabel>("photoView");
        // Waits until the shown picture has the photo's colour at one point. The photo is plain,
        // so one pixel is enough, and the measurements below would mean nothing on another
        // picture.
        QVERIFY(waitUntil([&] { return !view->pixmap().isNull() && view->pixmap().toImage().pixelColor(60, 40) == colour; }));
        // The click gave the button the focus. It is taken away and the events are run, so the
        // idle picture is drawn without a focus ring.
        button->clearFocus();
        QCoreApplication::processEvents();
        const QImage idle = s.nav->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The grabbed picture is the navigator's, so the button's place is converted to the
        // navigator's coordinates.
        const QRect at(button->mapTo(s.nav, QPoint(0, 0)), button->size());
        const QPoint centre = at.center();

        // A square of 21 by 21 pixels, 10 to each side of the centre, holds the icon on its disc
        // and leaves the outline out.
        const testing_support::Ink icon = testing_support::inkIn(idle, QRect(centre - QPoint(10, 10), QSize(21, 21)));
        QVERIFY2(icon.contrast >= 4.5, qPrintable(QStringLiteral("icon %1:1 on %2").arg(icon.contrast).arg(icon.background.name())));

        // From the photo just outside the button towards its centre (up and to the left, where
        // the photo is), up to the icon: something on the way stands out from the photo.
        const int outside = std::max(at.width(), at.height()) / 2 + 2;
        const QPoint start = centre - QPoint(outside, outside) * 0.7071;
        // Proves that the start lies on the photo. If it fell on something else, the contrast
        // measured from there would not be the outline's.
        QCOMPARE(idle.pixelColor(start).name(), colour.name());
        // 1.0 is the lowest contrast ratio there is, that of a colour with itself. The walk keeps
        // the highest one it meets and stops 10 pixels before the centre, so the icon cannot pass
        // for the outline.
        double edge = 1.0;
        for (int step = 0; step <= outside - 10; ++step)
            edge = std::max(edge, testing_support::contrastRatio(colour, idle.pixelColor(start + QPoint(step, step) * 0.7071)));
        QVERIFY2(edge >= 3.0, qPrintable(QStringLiteral("outline %1:1 against the photo").arg(edge)));

        // Focus given with the Tab reason is what a keyboard user causes; a widget may draw its
        // ring for that reason only.
        button->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        const QImage focused = s.nav->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Counts the pixels that differ by 3:1 or more between the two pictures. This measures the
        // ring against what it covers, whatever its shape or colour.
        int ring = 0;
        // Three pixels wider on each side than the button, so a ring drawn just outside its edge
        // is counted too.
        const QRect around = at.adjusted(-3, -3, 3, 3);
        for (int y = around.top(); y <= around.bottom(); ++y)
            for (int x = around.left(); x <= around.right(); ++x)
                if (testing_support::contrastRatio(idle.pixelColor(x, y), focused.pixelColor(x, y)) >= 3.0)
                    ++ring;
        // The ring must change at least as many pixels as the button's shorter side is long: 40
        // for a button of 40 by 44. A few changed pixels in one corner do not pass.
        QVERIFY2(ring >= std::min(at.width(), at.height()), qPrintable(QStringLiteral("focus ring: %1 pixels at 3:1").arg(ring)));
    }

    // The "h" goes in after "JO", so the text becomes "JOHN" and the cursor must be at 3. If the
    // field were rewritten without restoring the cursor, it would end at 4 and the next key would
    // land in the wrong place.
    void typedTextIsUpperCasedWithTheCursorKept()
    {
        Screen s;
        auto* first = s.find<QLineEdit>("firstNameField");
        QTest::keyClicks(first, "jon");
        first->setCursorPosition(2);
        QTest::keyClicks(first, "h");
        QCOMPARE(first->text(), QString("JOHN"));
        QCOMPARE(first->cursorPosition(), 3);
        // The upper-case rule covers the email field as well, and below it the multi-line skills
        // field, which is a different widget class.
        s.type("emailField", "mary@kelmo.example");
        QCOMPARE(s.text("emailField"), QString("MARY@KELMO.EXAMPLE"));
        QTest::keyClicks(s.find<QPlainTextEdit>("skillsField"), "ushonaji");
        QCOMPARE(s.find<QPlainTextEdit>("skillsField")->toPlainText(), QString("USHONAJI"));
    }

    // Blanks alone count as empty. When both names fail, both errors show, but the focus goes to
    // the first name.
    void requiredNames_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<bool>("firstFails");
        QTest::addColumn<bool>("lastFails");
        QTest::newRow("both empty") << "" << "" << true << true;
        QTest::newRow("first of blanks") << "   " << "DOE" << true << false;
        QTest::newRow("last of blanks") << "JOHN" << "  " << false << true;
    }
    void requiredNames()
    {
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(bool, firstFails);
        QFETCH(bool, lastFails);
        Screen s;
        // Focus is only given in an active window, and hasFocus() is checked below.
        QVERIFY(QTest::qWaitForWindowActive(&s.window));
        s.type("firstNameField", first);
        s.type("lastNameField", last);
        // Consent is given, so it is the names that stop this submission and not the missing
        // consent.
        s.consent();
        // Submitted from the end of the form, as a user does.
        auto* scroll = s.page->findChild<QScrollArea*>();
        QVERIFY(scroll);
        // Starts from the bottom of the form, so the first name field is out of view and the later
        // check really needs the form to scroll back.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        auto* submit = s.find<QPushButton>("submitButton");
        submit->setFocus(Qt::TabFocusReason);
        // The errors are read right after this key press without waiting, so the names must be
        // checked within the press itself.
        QTest::keyClick(submit, Qt::Key_Space);
        QCOMPARE(s.shown("firstNameFieldError"), firstFails);
        QCOMPARE(s.shown("lastNameFieldError"), lastFails);
        QCOMPARE(s.find<QLabel>(firstFails ? "firstNameFieldError" : "lastNameFieldError")->text(),
                 QString("Sehemu hii ni lazima"));
        // The form scrolls back to the first field to mend, which has the focus.
        auto* failing = s.find<QLineEdit>(firstFails ? "firstNameField" : "lastNameField");
        QVERIFY(waitUntil([&] { return failing->hasFocus(); }));
        // The field's rectangle in the viewport's coordinates. The viewport must contain all of
        // it; a field that is half cut off fails.
        const QRect inView(failing->mapTo(scroll->viewport(), QPoint(0, 0)), failing->size());
        QVERIFY2(scroll->viewport()->rect().contains(inView),
                 qPrintable(QStringLiteral("field at %1, view %2").arg(inView.y()).arg(scroll->viewport()->height())));
        // Lets events that are already waiting run, so a request started by mistake has a chance
        // to show. No request of any kind may have been sent, not even the one for the member
        // list.
        QTest::qWait(0);
        QCOMPARE(s.servers.primary.requests().size(), 0);
        QCOMPARE(queueLength(), 0);
    }

    // The names are valid here, so only the missing consent can stop the submission. It does so
    // before any request, including the duplicate check.
    void consentIsRequired()
    {
        Screen s;
        s.fillNames();
        s.submit();
        QVERIFY(s.waitForSnack("Tafadhali thibitisha taarifa kwanza"));
        QCOMPARE(s.snackKind(), SnackBar::Kind::Warning);
        QCOMPARE(s.servers.primary.requests().size(), 0);
    }

    // Only a scope that is one of the zones locks the field, after trimming and in upper case: "
    // kati " locks it to "KATI". "DODOMA" is not a zone and is ignored, and so is a scope that
    // comes under the key "zoneScope".
    void zoneLock_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("locked");
        QTest::newRow("lower case with spaces") << "zone_scope" << " kati " << "KATI";
        QTest::newRow("a zone") << "zone_scope" << "MASHARIKI" << "MASHARIKI";
        QTest::newRow("all zones") << "zone_scope" << "ZOTE" << "";
        QTest::newRow("no zone") << "zone_scope" << "BILA KANDA" << "";
        QTest::newRow("empty") << "zone_scope" << "" << "";
        QTest::newRow("not a zone") << "zone_scope" << "DODOMA" << "";
        QTest::newRow("only the second copy") << "zoneScope" << "KATI" << "";
    }
    void zoneLock()
    {
        QFETCH(QString, key);
        QFETCH(QString, scope);
        QFETCH(QString, locked);
        // The key comes from the table as well, so the same code builds a user with "zone_scope"
        // or with "zoneScope".
        Screen s(Json{{"id", 3}, {"name", "Z"}, {"email", "z@z"}, {key.toStdString(), scope.toStdString()}});
        auto* zone = s.find<QComboBox>("zoneField");
        // An empty expected value means "not locked": the field is enabled, has no choice and
        // shows no note. A locked zone turns all three around.
        QCOMPARE(zone->isEnabled(), locked.isEmpty());
        QCOMPARE(zone->currentText(), locked);
        QCOMPARE(s.shown("zoneLockNote"), !locked.isEmpty());
        if (!locked.isEmpty())
            QCOMPARE(s.find<QLabel>("zoneLockNote")->text(), "Kanda imefungwa kwa mtumiaji huyu: " + locked);
        else
            s.choose("zoneField", "ZIWA");
        s.fillNames();
        s.consent();
        s.submit();
        QVERIFY(s.servers.primary.waitForRequestsTo("register_member.php", 1));
        // The zone has to be in the record in both cases: the chosen "ZIWA", or the locked one,
        // which the user cannot change.
        QCOMPARE(s.sentRecord()["zone"], json::str(locked.isEmpty() ? QString("ZIWA") : locked));
        // After the reset the zone goes back to the locked one (or none).
        QVERIFY(waitUntil([&] { return s.successDialog() != nullptr; }));
        QCOMPARE(zone->currentText(), locked);
    }

    // The limit is 18 full years. Someone born 18 years ago tomorrow is still 17 and a minor;
    // someone born 18 years ago today is 18 and an adult.
    void ageAndMinorRule_data()
    {
        const QDate today = QDate::currentDate();
        QTest::addColumn<QDate>("dob");
        QTest::addColumn<int>("age");
        QTest::addColumn<bool>("minor");
        QTest::newRow("born today") << today << 0 << true;
        QTest::newRow("birthday tomorrow, 18 then") << today.addYears(-18).addDays(1) << 17 << true;
        QTest::newRow("eighteen today") << today.addYears(-18) << 18 << false;
        QTest::newRow("seventeen today") << today.addYears(-17) << 17 << true;
        // The date is fixed, so the age depends on the day of the run: the difference of the
        // years, less one before 15 June. On 1 March 2030 it is 2030 - 1980 - 1 = 49.
        QTest::newRow("adult") << QDate(1980, 6, 15) << (today.year() - 1980 - (today < QDate(today.year(), 6, 15) ? 1 : 0)) << false;
    }
    void ageAndMinorRule()
    {
        QFETCH(QDate, dob);
        QFETCH(int, age);
        QFETCH(bool, minor);
        Screen s;
        // Without a birth date the orphan questions are hidden; an unknown age does not count as a
        // minor's.
        QVERIFY(!s.shown("orphanSection"));
        QVERIFY(s.pickDate(dob));
        QCOMPARE(s.text("ageField"), QString::number(age));
        QCOMPARE(s.shown("nidaField"), !minor);
        QCOMPARE(s.shown("maritalStatusField"), !minor);
        QCOMPARE(s.shown("fingerprintBlock"), !minor);
        QCOMPARE(s.shown("orphanSection"), minor);
    }

    // The clearing goes one way only. A minor's date empties the nida, the marital status and the
    // fingerprint, while a later adult date hides the orphan answers but keeps them, and they are
    // sent.
    void minorDateClearsAdultFieldsAndOrphanAnswersStay()
    {
        Screen s;
        s.fillNames();
        s.choose("maritalStatusField", "Nimeoa");
        s.type("nidaField", "19900101");
        s.find<QPushButton>("fingerprintButton")->click();
        QVERIFY(s.waitForSnack("Fingerprint imescan (demo). SDK ikija tutaunganisha scan halisi."));
        QCOMPARE(s.snackKind(), SnackBar::Kind::Success);
        QCOMPARE(s.find<QLabel>("fingerprintHint")->text(),
                 QString("Scan ya muda imehifadhiwa. SDK ikija tutaunganisha moja kwa moja."));

        // The adult fields are emptied at this step. The checks come after the change back to an
        // adult date, when the fields are shown again.
        QVERIFY(s.pickDate(QDate::currentDate().addYears(-10)));
        s.choose("isOrphanField", "Ndiyo");
        s.choose("orphanTypeField", "Wazazi wote");
        QVERIFY(s.pickDate(QDate(1990, 1, 1)));
        QVERIFY(s.shown("nidaField"));
        QCOMPARE(s.text("nidaField"), QString());
        QCOMPARE(s.find<QComboBox>("maritalStatusField")->currentIndex(), -1);
        QVERIFY(!s.shown("orphanSection"));
        QCOMPARE(s.find<QPushButton>("fingerprintButton")->text().contains("Bonyeza Kuscan Fingerprint"), true);

        s.consent();
        s.submit();
        QVERIFY(s.servers.primary.waitForRequestsTo("register_member.php", 1));
        // The record carries what the form holds, not what it shows: the adult fields are sent
        // empty, and the hidden orphan answers go along.
        const Json r = s.sentRecord();
        QCOMPARE(r["nida"], Json(""));
        QCOMPARE(r["marital_status"], Json(""));
        QCOMPARE(r["fingerprint_code"], Json(""));
        QCOMPARE(r["is_orphan"], Json("Ndiyo"));
        QCOMPARE(r["orphan_type"], Json("Wazazi wote"));
        QCOMPARE(r["dob"], Json("1990-01-01"));
    }

    void wholeFormIsSentInOrderAndCopiedToTheSecondary()
    {
        Screen s;
        QTemporaryDir dir;
        const QString photo = writeImage(dir);
        // The file's bytes are read here to compare them with the record later: the photo must be
        // sent as it is on disk, not encoded anew.
        QFile f(photo);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        s.dialogs.answerPath(photo);
        QTest::mouseClick(s.find("pickPhotoButton"), Qt::LeftButton);
        // The dialog is asked for exactly once and for images; the fake has recorded the call by
        // the time the click returns.
        QCOMPARE(s.dialogs.openCalls.size(), 1);
        QCOMPARE(s.dialogs.openCalls.first().type, FileDialogs::FileType::Image);

        s.fillNames();
        // Sent as "M": the blanks are trimmed and the letter is turned to upper case.
        s.type("middleNameField", " m ");
        s.type("phoneField", "0712000111");
        s.choose("genderField", "Ke");
        s.choose("educationField", "Stashahada (Diploma)");
        s.choose("hasDisabilityField", "Ndiyo");
        s.choose("disabilityTypeField", "Macho");
        s.choose("repentanceField", "Ndiyo");
        s.type("repentanceYearField", "2010");
        s.choose("denominationField", "TAG");
        s.find<QPushButton>("fingerprintButton")->click();
        QVERIFY(waitUntil([&] { return s.find<QPushButton>("fingerprintButton")->text().contains("Ime-scan"); }));

        // The search ignores case: "dar" has to keep "DAR ES SALAAM" visible.
        s.pick("regionPicker", "dar", "DAR ES SALAAM");
        // The address opens step by step: a region brings the district picker, and only a district
        // brings the ward field.
        QVERIFY(s.shown("districtPicker"));
        QVERIFY(!s.shown("wardField"));
        s.pick("districtPicker", "", "KIGAMBONI");
        QVERIFY(s.shown("wardField"));
        s.type("wardField", "kibada");

        QTest::mouseClick(s.find("kelmoServicesField"), Qt::LeftButton);
        auto* picker = s.nav->findChild<QWidget*>("serviceTitlePicker");
        QVERIFY(picker);
        // Option 3 is ticked before option 0, and the text reads "Nabii, Mlezi". The order is that
        // of the ticks, not that of the list, and the record's kelmo_role keeps it.
        picker->findChild<QCheckBox*>("serviceTitleOption3")->click();
        picker->findChild<QCheckBox*>("serviceTitleOption0")->click();
        picker->findChild<QPushButton*>("serviceTitleOk")->click();
        QVERIFY(waitUntil([&] { return s.find<QLabel>("kelmoServicesText")->text() == "Nabii, Mlezi"; }));

        s.consent();
        s.submit();
        QVERIFY(s.servers.primary.waitForRequestsTo("register_member.php", 1));
        const Json r = s.sentRecord();
        // The keys are read from the record as it arrived at the server, so this also shows that
        // the order survives the sending.
        QStringList keys;
        for (auto it = r.begin(); it != r.end(); ++it)
            keys << QString::fromStdString(it.key());
        QCOMPARE(keys, member_record::registrationKeys());
        QCOMPARE(r["firstname"], Json("JOHN"));
        QCOMPARE(r["middlename"], Json("M"));
        QCOMPARE(r["gender"], Json("Ke"));
        QCOMPARE(r["disability_type"], Json("Macho"));
        QCOMPARE(r["repentance_year"], Json("2010"));
        QCOMPARE(r["region"], Json("DAR ES SALAAM"));
        QCOMPARE(r["district"], Json("KIGAMBONI"));
        QCOMPARE(r["ward"], Json("KIBADA"));
        QCOMPARE(r["kelmo_role"], Json("Nabii, Mlezi"));
        // Only the prefix is fixed; the test leaves the rest of the code open.
        QVERIFY(json::text(r["fingerprint_code"]).startsWith("PENDING_SDK_"));
        QCOMPARE(r["profile_pic_base64"], json::str(QString::fromLatin1(bytes.toBase64())));
        QCOMPARE(r["registered_by_user_id"], Json(7));
        QCOMPARE(r["registered_by_name"], Json("Mary Admin"));
        // The duplicate check asked the server's whole list, with no query.
        QCOMPARE(s.servers.primary.requestsTo("fetch_members.php").size(), 1);
        QVERIFY(s.servers.primary.requestsTo("fetch_members.php").first().rawQuery.isEmpty());
        // The secondary's copy is not sent together with the first post, so it has to be waited
        // for. It must equal the primary's record in full.
        QVERIFY(s.servers.secondary.waitForRequestsTo("register_member.php", 1));
        QCOMPARE(s.servers.secondary.requestsTo("register_member.php").first().json(), r);
    }

    void replyOutcomes_data()
    {
        QTest::addColumn<int>("primary");
        QTest::addColumn<int>("secondary");
        QTest::addColumn<QString>("dialogText");  // empty: no dialog
        QTest::addColumn<QString>("snack");
        // Only compared when a message is expected. In the rows that expect the dialog the 0 is a
        // filler.
        QTest::addColumn<int>("snackKind");
        QTest::addColumn<int>("queued");
        QTest::addColumn<bool>("reset");
        QTest::newRow("success") << int(Success) << int(Success) << "Usajili umefanikiwa" << "" << 0 << 0 << true;
        QTest::newRow("success without message") << int(SuccessNoMessage) << int(Success) << "" << "" << 0 << 0 << true;
        // A reply that can be read but lacks a boolean success is treated as a refusal: its
        // message is shown, the form stays and nothing is queued.
        QTest::newRow("success as text") << int(SuccessAsText) << int(SuccessAsText) << "" << "Jibu si sahihi"
                                         << int(SnackBar::Kind::Error) << 0 << false;
        // The primary's refusal is final. That the secondary cannot be reached does not turn it
        // into a failed post, so nothing is queued.
        QTest::newRow("refused, secondary down") << int(Refused) << int(Dropped) << "" << "Mwanajumuiya yupo tayari"
                                                 << int(SnackBar::Kind::Error) << 0 << false;
        // An error status from both servers means that neither took the registration, so it can be
        // queued and sent later. This is what sets the row apart from a dropped connection, where
        // either may hold it.
        QTest::newRow("html error page") << int(Html) << int(Html) << "" << kFailed << int(SnackBar::Kind::Warning) << 1 << true;
        // Both read the registration and dropped the connection: either may hold it.
        QTest::newRow("both servers drop after reading") << int(Dropped) << int(Dropped) << "" << kMayHaveArrived
                                                         << int(SnackBar::Kind::Error) << 0 << false;
        // The primary ran the script (2xx) and its answer cannot be read: one record per server
        // (the secondary gets its copy, the primary nothing more), nothing queued, the form emptied.
        QTest::newRow("primary warns before its JSON") << int(WarnedSuccess) << int(Success) << "" << kMayHaveArrived
                                                       << int(SnackBar::Kind::Error) << 0 << true;
        QTest::newRow("primary answers 200 with nothing") << int(EmptyAt200) << int(Success) << "" << kMayHaveArrived
                                                          << int(SnackBar::Kind::Error) << 0 << true;
        // The primary read the registration and dropped the connection: it gets no copy.
        QTest::newRow("primary drops after reading, secondary accepts") << int(Dropped) << int(Success) << "Usajili umefanikiwa" << ""
                                                                        << 0 << 0 << true;
    }
    void replyOutcomes()
    {
        QFETCH(int, primary);
        QFETCH(int, secondary);
        QFETCH(QString, dialogText);
        QFETCH(QString, snack);
        QFETCH(int, snackKind);
        QFETCH(int, queued);
        QFETCH(bool, reset);
        Screen s;
        // These routes replace the accepting ones set by Screen and must be in place before the
        // form is submitted.
        s.servers.primary.route("register_member.php", replyFor(primary));
        s.servers.secondary.route("register_member.php", replyFor(secondary));
        s.fillNames();
        s.consent();
        s.submit();
        QVERIFY(s.servers.primary.waitForRequestsTo("register_member.php", 1));
        // The table gives either a message or the dialog. Without a message the dialog must come,
        // and its text is empty when the server sent none.
        if (snack.isEmpty()) {
            QVERIFY(waitUntil([&] { return s.successDialog() != nullptr; }));
            QCOMPARE(s.successDialog()->findChild<QLabel*>("dialogText")->text(), dialogText);
            QVERIFY(!s.nav->isProgressCoverShown());
            // The form is already empty behind the dialog; "SAWA" closes it.
            QCOMPARE(s.text("firstNameField"), QString());
            s.successDialog()->findChild<QPushButton*>("okButton")->click();
            QVERIFY(waitUntil([&] { return s.successDialog() == nullptr; }));
        } else {
            QVERIFY(s.waitForSnack(snack));
            QCOMPARE(int(s.snackKind()), snackKind);
            QVERIFY(!s.successDialog());
        }
        QCOMPARE(queueLength(), queued);
        // The queued entry must be able to stand alone for the later replay: its type, the
        // primary's address and the whole record.
        if (queued) {
            const Json entry = queue()[0];
            QCOMPARE(entry["type"], Json("registration"));
            QCOMPARE(entry["endpoint"], json::str(s.servers.primary.url("register_member.php")));
            QCOMPARE(entry["body"]["firstname"], Json("JOHN"));
        }
        // The form is emptied when the data is safe elsewhere or may be, and kept when the user
        // has to act on it. The consent box follows: it stays ticked only when the form was kept.
        QCOMPARE(s.text("firstNameField"), reset ? QString() : QString("JOHN"));
        QCOMPARE(s.find<QCheckBox>("consentCheck")->isChecked(), !reset);
        // Once every request has ended, the primary has had the registration once.
        QVERIFY(waitUntil([] { return HttpClient::requestsUnderWay() == 0; }));
        // The wait before this line matters, because a copy or a second post that is still under
        // way would be missed by the count.
        QCOMPARE(s.servers.primary.countTo("register_member.php"), 1);
        // And the secondary at most once.
        QVERIFY(s.servers.secondary.countTo("register_member.php") <= 1);
        // Here "at most once" is not enough. The primary ran the script although its answer is
        // unreadable, so the secondary must get its copy.
        if (primary == WarnedSuccess || primary == EmptyAt200)
            QCOMPARE(s.servers.secondary.countTo("register_member.php"), 1);
    }

    void offlineRegistrationIsQueued()
    {
        Screen s;
        // With no connection nothing is sent at all, not even the request for the member list. The
        // checks below count every request to both servers.
        s.servers.connectivity.setKindsQuietly({ConnectionKind::None});
        s.fillNames();
        s.type("nidaField", "1999");
        s.consent();
        s.submit();
        QVERIFY(s.waitForSnack(kOffline));
        QCOMPARE(s.snackKind(), SnackBar::Kind::Warning);
        QCOMPARE(s.servers.primary.requests().size(), 0);
        QCOMPARE(s.servers.secondary.requests().size(), 0);
        QCOMPARE(queueLength(), 1);
        const Json entry = queue()[0];
        QCOMPARE(entry["kind"], Json("json"));
        QCOMPARE(entry["type"], Json("registration"));
        QCOMPARE(entry["endpoint"], json::str(s.servers.primary.url("register_member.php")));
        QCOMPARE(entry["body"]["nida"], Json("1999"));
        // The form is emptied, since the registration is now kept in the queue.
        QCOMPARE(s.text("firstNameField"), QString());

        // The same member again, still offline: refused as a duplicate of the queued one.
        s.fillNames();
        // The blank at the end shows that the queue is compared by the same trimming rule. The
        // names cannot match here because no birth date is given, so the nida alone makes it a
        // duplicate.
        s.type("nidaField", "1999 ");
        s.consent();
        s.submit();
        QVERIFY(s.waitForSnack(kDuplicate));
        QCOMPARE(s.snackKind(), SnackBar::Kind::Error);
        // Nothing is added for the duplicate, and the form keeps its text so that the user can
        // correct it.
        QCOMPARE(queueLength(), 1);
        QCOMPARE(s.text("firstNameField"), QString("JOHN"));
    }

    // A second press while the registration waits for its slow reply registers nothing more.
    void aSecondPressWhileSubmittingIsIgnored()
    {
        Screen s;
        // The reply is held back for half a second, which leaves time for the second press while
        // the first registration is still waiting.
        s.servers.primary.route("register_member.php", replyFor(Success).after(500));
        s.fillNames();
        s.consent();
        s.submit();
        // Only once the request has arrived is it certain that the second press falls into the
        // wait for the reply.
        QVERIFY(s.servers.primary.waitForRequestsTo("register_member.php", 1));
        s.submit();
        QVERIFY(waitUntil([&] { return s.successDialog() != nullptr && !s.nav->isProgressCoverShown(); }));
        QCOMPARE(s.servers.primary.countTo("register_member.php"), 1);
        // The second press must not even begin: a new submission would first ask for the member
        // list again.
        QCOMPARE(s.servers.primary.countTo("fetch_members.php"), 1);
        QCOMPARE(queueLength(), 0);
    }

    // While its post runs the registration is already in the queue (a program killed or ended
    // then leaves it queued), held from the replay and the pending count, and counted as under
    // way; a reply read (accepted or refused) takes it out again, a failed post keeps it.
    void registrationIsQueuedWhileItsPostRuns_data()
    {
        QTest::addColumn<int>("reply");
        QTest::addColumn<int>("queuedAfter");
        QTest::newRow("accepted") << int(Success) << 0;
        QTest::newRow("refused") << int(Refused) << 0;
        QTest::newRow("failed") << int(Html) << 1;
    }
    void registrationIsQueuedWhileItsPostRuns()
    {
        QFETCH(int, reply);
        QFETCH(int, queuedAfter);
        Screen s;
        // The delay keeps the post open while the queue is inspected. The checks before the wait
        // for the end all have to fall within these 400 ms.
        s.servers.primary.route("register_member.php", replyFor(reply).after(400));
        s.servers.secondary.route("register_member.php", replyFor(reply));
        s.fillNames();
        s.consent();
        s.submit();
        // Counted as soon as the press returns, before any reply. The cleanup and the main
        // window's close rely on this count to know that work is under way.
        QCOMPARE(SubmissionsInFlight::instance().count(), 1);
        QVERIFY(s.servers.primary.waitForRequestsTo("register_member.php", 1));
        // The stored queue has the entry while the service's pending count below says 0. Both are
        // right: the entry is saved in case the program ends, and held because its own post is
        // running.
        QCOMPARE(queueLength(), 1);
        QCOMPARE(queue()[0]["body"]["firstname"], Json("JOHN"));
        QCOMPARE(queue()[0]["type"], Json("registration"));
        QCOMPARE(testing_support::runTask(OfflineSyncService::instance().pendingCount()), 0);
        // A replay that runs during the post must pass over the held entry. If it did not, the
        // primary would receive the registration a second time.
        testing_support::runTask(OfflineSyncService::instance().syncPending());
        QCOMPARE(s.servers.primary.countTo("register_member.php"), 1);
        // After the end the queue shows the outcome: 0 when a reply was read, 1 when the post
        // failed. In both cases the primary has been asked once.
        QVERIFY(waitUntil([&] { return SubmissionsInFlight::instance().count() == 0; }));
        QCOMPARE(queueLength(), queuedAfter);
        QCOMPARE(s.servers.primary.countTo("register_member.php"), 1);
    }

    // Once the press is taken, the registration ends posted or queued even when the screen is
    // closed before the duplicate check or the reply is done.
    void closedScreenStillRegisters_data()
    {
        QTest::addColumn<bool>("online");
        QTest::addColumn<int>("checkDelay");  // of the server's member list
        QTest::addColumn<int>("reply");       // of both servers' register_member.php
        QTest::addColumn<int>("replyDelay");
        QTest::addColumn<int>("posted");
        QTest::addColumn<int>("queued");
        // The list comes after 300 ms and the screen is closed before that. The registration still
        // has to pass the check and be posted.
        QTest::newRow("online, closed during the duplicate check") << true << 300 << int(Success) << 0 << 1 << 0;
        // The list comes at once and the post is what waits. It fails after the screen is gone, so
        // the entry has to stay in the queue.
        QTest::newRow("online, closed while a failing post waits") << true << 0 << int(Html) << 300 << 1 << 1;
        QTest::newRow("offline") << false << 0 << int(Success) << 0 << 0 << 1;
    }
    void closedScreenStillRegisters()
    {
        QFETCH(bool, online);
        QFETCH(int, checkDelay);
        QFETCH(int, reply);
        QFETCH(int, replyDelay);
        QFETCH(int, posted);
        QFETCH(int, queued);
        Screen s;
        if (!online)
            s.servers.connectivity.setKindsQuietly({ConnectionKind::None});
        s.servers.primary.route("fetch_members.php", FakeReply::json({{"data", Json::array()}}).after(checkDelay));
        s.servers.primary.route("register_member.php", replyFor(reply).after(replyDelay));
        s.servers.secondary.route("register_member.php", replyFor(reply));
        s.fillNames();
        s.consent();
        s.submit();
        // Makes sure that the post is on its way before the screen goes. Without a reply delay the
        // page is deleted right after the press, while the check is still running.
        if (replyDelay > 0)
            QVERIFY(s.servers.primary.waitForRequestsTo("register_member.php", 1));
        // Deletes the page with its submission unfinished. The rest must not touch the page or its
        // widgets, and must work from the values taken at the press.
        delete s.page;
        s.page = nullptr;
        // An accepted registration is copied to the secondary once its reply is in: the end. The
        // entry held while the post waits is in the queue before the reply comes, so the end is
        // also the submission no longer under way.
        QVERIFY(waitUntil([&] {
            return SubmissionsInFlight::instance().count() == 0 && s.servers.primary.countTo("register_member.php") == posted
                   && queueLength() == queued && (queued || s.servers.secondary.countTo("register_member.php") == 1);
        }));
        if (queued) {
            const Json entry = queue()[0];
            QCOMPARE(entry["type"], Json("registration"));
            QCOMPARE(entry["body"]["firstname"], Json("JOHN"));
            QCOMPARE(entry["body"]["lastname"], Json("DOE"));
        } else {
            QCOMPARE(s.sentRecord()["firstname"], Json("JOHN"));
        }
        // The screen is gone, so its outcome is not reported in the navigator it was shown in.
        QCOMPARE(s.snackText(), QString());
    }

    // The main window closed while the registration is posted: a post that fails (an error
    // status, a broken connection) leaves it queued for the next start and the close goes on; a
    // refusal calls the close off, and the window is back with the message and the form as it
    // was typed.
    void closingTheWindowDuringThePost_data()
    {
        // The column holds complete replies, because the delay is part of them. It has to be long
        // enough for the close to fall into the post.
        QTest::addColumn<FakeReply>("reply"); // of both servers
        QTest::addColumn<bool>("queued");
        QTest::addColumn<QString>("message");
        const int later = close_cases::kReplyDelayMs;
        QTest::newRow("status 500") << FakeReply::json({{"success", false}, {"message", "Hitilafu ya server"}}, 500).after(later)
                                    << true << QString();
        QTest::newRow("refused") << replyFor(Refused).after(later) << false << QStringLiteral("Mwanajumuiya yupo tayari");
        // Both servers read it and dropped the connection: it may be on either, so it is not
        // queued (the replay would post it again); the window comes back with the message.
        QTest::newRow("connection broken") << FakeReply::drop().after(later) << false << QString::fromLatin1(kMayHaveArrived);
    }
    void closingTheWindowDuringThePost()
    {
        QFETCH(FakeReply, reply);
        QFETCH(bool, queued);
        QFETCH(QString, message);
        // This needs the program's main window, since it is the one whose close waits for
        // submissions; a plain window would close at once.
        Screen s(Screen::Host::MainWindow);
        s.servers.primary.route("register_member.php", reply);
        s.servers.secondary.route("register_member.php", reply);
        s.fillNames();
        s.consent();
        s.submit();
        QVERIFY(close_cases::closeDuringTheSend(*s.mainWindow()));
        // The answer is optional: no value fails at the check below, before it is read. With a
        // value, the window must have stayed open exactly when nothing was queued.
        const std::optional<bool> keptOpen = close_cases::keptOpenAfterTheClose(*s.mainWindow());
        QVERIFY(keptOpen);
        QCOMPARE(*keptOpen, !queued);
        QCOMPARE(s.servers.primary.countTo("register_member.php"), 1);
        if (!queued) {
            // The window is back, so the user must find the message, the same page on top and the
            // names as typed.
            QVERIFY(s.waitForSnack(message));
            QCOMPARE(s.snackKind(), SnackBar::Kind::Error);
            QCOMPARE(s.nav->currentPage(), s.page);
            QCOMPARE(s.text("firstNameField"), QString("JOHN"));
            QCOMPARE(s.text("lastNameField"), QString("DOE"));
            // Nothing is under way any more, so this second close is accepted at once.
            QVERIFY(s.window.close());
            QVERIFY(!s.mainWindow()->closingWindow());
        }
        // Looks at what a new start would find: one entry after a failed post, none after a
        // refusal or a broken connection.
        const Json next = close_cases::queueAtTheNextStart();
        QCOMPARE(next.size(), size_t(queued ? 1 : 0));
        if (queued) {
            QCOMPARE(next[0]["body"]["firstname"], Json("JOHN"));
            // The queued entry must also be usable: once the primary accepts, the replay has to
            // deliver it.
            QVERIFY(close_cases::replayAtTheNextStart(s.servers.primary, "register_member.php", replyFor(Success)));
        }
    }

    // The primary refuses with an error status, the secondary reads the registration and drops
    // the connection, the window is closing: the queued registration notes that the secondary
    // may hold it, and the next start's replay, once the primary accepts it, sends no copy there.
    void queuedRegistrationNotesTheSecondaryMayHoldIt()
    {
        Screen s(Screen::Host::MainWindow);
        // The error status makes the post a failed one, so the registration is queued, although
        // the body itself is a readable refusal.
        s.servers.primary.route("register_member.php", replyFor(RefusedWith500).after(close_cases::kReplyDelayMs));
        s.servers.secondary.route("register_member.php", FakeReply::drop());
        s.fillNames();
        s.consent();
        s.submit();
        QVERIFY(close_cases::closeDuringTheSend(*s.mainWindow()));
        const std::optional<bool> keptOpen = close_cases::keptOpenAfterTheClose(*s.mainWindow());
        QVERIFY(keptOpen);
        QVERIFY(!*keptOpen);
        // The secondary has read the registration once. This is the request that the note in the
        // queue is about.
        QCOMPARE(s.servers.secondary.countTo("register_member.php"), 1);
        const Json next = close_cases::queueAtTheNextStart();
        QCOMPARE(next.size(), size_t(1));
        QCOMPARE(next[0]["body"]["firstname"], Json("JOHN"));
        // The note is stored with the entry, because the replay belongs to the next start and can
        // know of the earlier attempt only from what was saved.
        QCOMPARE(next[0]["may_hold"], Json::array({"secondary"}));
        // The secondary would accept now, so a copy sent by mistake would arrive and be counted;
        // the count staying at 1 shows that none was sent.
        s.servers.secondary.route("register_member.php", replyFor(Success));
        QVERIFY(close_cases::replayAtTheNextStart(s.servers.primary, "register_member.php", replyFor(Success)));
        QVERIFY(waitUntil([] { return HttpClient::requestsUnderWay() == 0; }));
        QCOMPARE(s.servers.secondary.countTo("register_member.php"), 1);
    }

    // The list may be bare or stand under "data", and its values may be text or numbers. A list
    // that cannot be used, by its status or its content, does not block the registration.
    void duplicateOnTheServer_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("duplicate");
        // The first entry has no field to compare and must be passed over; the second one matches
        // by nida.
        QTest::newRow("under data, by nida") << QByteArray(R"({"data":[{"id":1},{"nida":"555"}]})") << 200 << true;
        QTest::newRow("bare list, phone as number")
            << QByteArray(R"([{"phone":712000111,"dob":"2000-01-01"}])") << 200 << true;
        QTest::newRow("bare list, names and dob")
            << QByteArray(R"([{"firstname":"john","lastname":"DOE ","dob":"2000-01-01"}])") << 200 << true;
        // The body holds a matching member, but with status 404 it is not taken as a list.
        QTest::newRow("status 404") << QByteArray(R"({"data":[{"nida":"555"}]})") << 404 << false;
        QTest::newRow("not json") << QByteArray("<html>oops</html>") << 200 << false;
        QTest::newRow("no match") << QByteArray(R"({"data":[{"nida":"556"}]})") << 200 << false;
    }
    void duplicateOnTheServer()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, status);
        QFETCH(bool, duplicate);
        Screen s;
        FakeReply r = FakeReply::text(reply, status, "application/json");
        s.servers.primary.route("fetch_members.php", r);
        // Both servers give the same list, so the outcome does not depend on which of them is
        // asked.
        s.servers.secondary.route("fetch_members.php", r);
        s.fillNames();
        // The form has a nida, both names, a phone and a birth date, so each of the three ways to
        // match can apply and the table's list decides which one does.
        s.type("nidaField", "555");
        s.type("phoneField", "712000111");
        QVERIFY(s.pickDate(QDate(2000, 1, 1)));
        s.consent();
        s.submit();
        if (duplicate) {
            QVERIFY(s.waitForSnack(kDuplicate));
            // The check comes before the post: a duplicate is not sent at all, and the form stays
            // for the user to correct.
            QCOMPARE(s.servers.primary.countTo("register_member.php"), 0);
            QCOMPARE(s.text("firstNameField"), QString("JOHN"));
        } else {
            QVERIFY(s.servers.primary.waitForRequestsTo("register_member.php", 1));
            QVERIFY(waitUntil([&] { return s.successDialog() != nullptr; }));
        }
        // Holds for both outcomes: a duplicate is not queued, and an accepted registration has
        // left the queue by the time the dialog is shown.
        QCOMPARE(queueLength(), 0);
    }

    void formWorksByKeyboard()
    {
        Screen s;
        // The first field has the focus when the screen opens.
        QCOMPARE(s.window.focusWidget(), s.find("firstNameField"));
        auto* dob = s.find<QLineEdit>("dobField");
        // Tab from the birth date skips the read-only age field.
        dob->setFocus();
        QTest::keyClick(dob, Qt::Key_Tab);
        // focusWidget() of the window names the child that has or would have the focus, so this
        // test does not need the window to be active.
        QVERIFY(s.window.focusWidget() != nullptr);
        QVERIFY(s.window.focusWidget() != s.find("ageField"));
        QVERIFY(s.window.focusWidget() != dob);

        // Enter on the birth date opens the picker; after it closes the focus is back there.
        dob->setFocus();
        // The birth date is not typed in; from the keyboard, Enter is the way to the calendar.
        QTest::keyClick(dob, Qt::Key_Return);
        QVERIFY(waitUntil([&] { return s.nav->findChild<QCalendarWidget*>("datePickerCalendar") != nullptr; }));
        s.nav->findChild<QCalendarWidget*>("datePickerCalendar")->setSelectedDate(QDate(2001, 4, 9));
        s.find<QPushButton>("datePickerOk")->click();
        QVERIFY(waitUntil([&] { return s.text("dobField") == QLatin1String("2001-04-09"); }));
        QVERIFY(waitUntil([&] { return s.window.focusWidget() == dob; }));

        // Picked with the mouse from another field, the focus ends on the birth date as well, so
        // the next Tab and typing go on from there.
        s.find("lastNameField")->setFocus();
        // Started from the last name on purpose: the focus must not return to the field that had
        // it before the picker opened.
        QVERIFY(s.pickDate(QDate(1990, 2, 3)));
        QVERIFY(waitUntil([&] { return s.window.focusWidget() == dob; }));
    }

    void photoGoneBeforeSendingKeepsTheForm()
    {
        Screen s;
        QTemporaryDir dir;
        const QString photo = writeImage(dir);
        s.dialogs.answerPath(photo);
        QTest::mouseClick(s.find("pickPhotoButton"), Qt::LeftButton);
        // The file is removed between picking and sending. It is read again when the form is sent,
        // and the failure to open it is what this test is about.
        QVERIFY(QFile::remove(photo));
        s.fillNames();
        s.consent();
        s.submit();
        // The table's text of errorGeneric ("Kosa:") stands in front of the error.
        QVERIFY(waitUntil([&] { return s.snackText().startsWith("Kosa: Cannot open file"); }));
        QCOMPARE(s.snackKind(), SnackBar::Kind::Error);
        QVERIFY(!s.nav->isProgressCoverShown());
        // A registration that lacks its chosen photo is neither queued nor posted, and the form
        // stays, so the user can pick another photo and send again.
        QCOMPARE(queueLength(), 0);
        QCOMPARE(s.servers.primary.countTo("register_member.php"), 0);
        QCOMPARE(s.text("firstNameField"), QString("JOHN"));
    }

    void photoDialogCancelAndError()
    {
        Screen s;
        QTemporaryDir dir;
        const QString photo = writeImage(dir);
        // The answers are used in this order, one for each click below: a photo, a cancel, an
        // error.
        s.dialogs.answerPath(photo);
        s.dialogs.answerCancel();
        s.dialogs.answerError("no portal");
        auto* button = s.find("pickPhotoButton");
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(s.waitForSnack("Imeshindikana kuchukua picha: Exception: no portal"));
        // The first photo stays after a cancel and an error.
        s.fillNames();
        s.consent();
        s.submit();
        QVERIFY(s.servers.primary.waitForRequestsTo("register_member.php", 1));
        // Only the first click gave a photo, so a filled field shows that the cancel and the error
        // did not drop it.
        QVERIFY(!json::text(s.sentRecord()["profile_pic_base64"]).isEmpty());
    }

    void resetEmptiesTheFormButKeepsNationality()
    {
        // The user has neither name nor email, and the scope is in lower case. It still locks the
        // zone to "ZIWA", which has to survive the reset.
        Screen s(Json{{"id", 1}, {"zone_scope", "ziwa"}});
        s.fillNames();
        // Any other country replaces the Tanzanian pickers by three free text fields, and these
        // fill the same region, district and ward of the record.
        s.choose("nationalityField", "Kenya");
        QVERIFY(!s.shown("regionPicker"));
        s.type("nonTzRegionField", "nairobi");
        s.type("nonTzDistrictField", "westlands");
        s.type("nonTzWardField", "parklands");
        s.choose("genderField", "Me");
        s.choose("denominationField", "AIC");
        s.choose("repentanceField", "Hapana");
        QVERIFY(s.pickDate(QDate(1985, 3, 9)));
        QTest::mouseClick(s.find("kelmoServicesField"), Qt::LeftButton);
        auto* picker = s.nav->findChild<QWidget*>("serviceTitlePicker");
        picker->findChild<QCheckBox*>("serviceTitleOption1")->click();
        picker->findChild<QPushButton*>("serviceTitleOk")->click();
        // The chosen title appears as a chip on the form. Waiting for it makes sure that the
        // choice has been taken over before the form is sent.
        QVERIFY(waitUntil([&] { return s.nav->findChild<QWidget*>("kelmoServiceChip") != nullptr; }));
        s.consent();
        s.submit();
        QVERIFY(s.servers.primary.waitForRequestsTo("register_member.php", 1));
        const Json r = s.sentRecord();
        QCOMPARE(r["nationality"], Json("Kenya"));
        QCOMPARE(r["region"], Json("NAIROBI"));
        QCOMPARE(r["district"], Json("WESTLANDS"));
        QCOMPARE(r["ward"], Json("PARKLANDS"));
        QCOMPARE(r["dob"], Json("1985-03-09"));
        QCOMPARE(r["zone"], Json("ZIWA"));
        QCOMPARE(r["kelmo_role"], Json("Mtendakazi"));
        QVERIFY(waitUntil([&] { return s.successDialog() != nullptr; }));

        // The form is already empty behind the dialog. The age is in the list because it follows
        // from the birth date and has to go with it.
        for (const char* name : {"firstNameField", "lastNameField", "dobField", "ageField", "nonTzRegionField",
                                 "nonTzDistrictField", "nonTzWardField"})
            QCOMPARE(s.text(name), QString());
        // Index -1 means that nothing is chosen. The education was never set in this test and must
        // not gain a value through the reset either.
        for (const char* name : {"genderField", "denominationField", "repentanceField", "educationField"})
            QCOMPARE(s.find<QComboBox>(name)->currentIndex(), -1);
        // Two values stay after the reset: the nationality, as it was chosen, and the zone,
        // because it is locked for this user.
        QCOMPARE(s.find<QComboBox>("nationalityField")->currentText(), QString("Kenya"));
        QCOMPARE(s.find<QComboBox>("zoneField")->currentText(), QString("ZIWA"));
        QVERIFY(!s.find<QCheckBox>("consentCheck")->isChecked());
        QVERIFY(!s.nav->findChild<QWidget*>("kelmoServiceChip"));
        QCOMPARE(s.find<QLabel>("kelmoServicesText")->text(), QString("Chagua huduma moja au zaidi"));

        // Back to Tanzania: empty pickers, no district picker and no ward field yet.
        s.choose("nationalityField", "Tanzania");
        // The region typed for Kenya must not show up as a chosen region here; a district picker
        // would be the sign of one.
        QVERIFY(s.shown("regionPicker"));
        QVERIFY(!s.shown("districtPicker"));
        QVERIFY(!s.shown("wardField"));
    }

    // The language changes while the page is open, so the button has to take its new text without
    // the page being built again.
    void labelsFollowTheLanguage()
    {
        Screen s;
        LocaleProvider::instance().setLocale(QLocale(QLocale::English));
        QVERIFY(!s.find<QPushButton>("submitButton")->text().isEmpty());
        // Swahili is set last, and it is also the language of the texts that the other tests
        // compare, so it has to stay in place when this test ends.
        LocaleProvider::instance().setLocale(QLocale(QLocale::Swahili));
        QCOMPARE(s.find<QPushButton>("submitButton")->text(), QString("TUMA TAARIFA (SUBMIT)"));
    }
};

KELMO_TEST(RegistrationPageTest)
#include "tst_registration_page.moc"
