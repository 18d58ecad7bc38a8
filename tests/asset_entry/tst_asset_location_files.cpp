// Location, photo and document at every level: the GPS capture and its failures, the place
// sync before sending, the size cap at exactly 10 MiB and one byte more, file names without
// their folder, cancelled and failing dialogs.
#include "asset_entry_fixture.h"
#include "asset_registers/asset_entry_submission.h"
#include "core/offline_sync_service.h"
#include "platform/key_value_store.h"
#include "support/test_registry.h"

using namespace asset_test;
using testing_support::waitUntil;

// Covers what the user adds to an entry from the device: a coordinate, a photo, a document. The
// fixture's location service and file dialogs are told beforehand how to answer, a button is
// pressed, and the test reads the messages, labels and fields that follow. Where the entry is sent
// as well, it looks at the parts the primary server received or at the entry stored in the offline
// queue. The checks on coordinate texts, base names and the cap's boundary call the asset_entry
// functions directly, without a window.
class AssetLocationFilesTest : public QObject {
    Q_OBJECT
private slots:
    void init() { testing_support::resetApplicationState(); }

    void coordinateText_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<QString>("text");
        QTest::newRow("the example") << -6.8 << 39.2833 << "-6.800000, 39.283300";
        // Six decimals are kept: in 1.23456789 the seventh is 8, so 1.234567 goes up to 1.234568.
        // The longitude is less than half a millionth, so it rounds to zero but keeps its minus
        // sign.
        QTest::newRow("rounded to the nearest") << 1.23456789 << -0.0000004 << "1.234568, -0.000000";
        QTest::newRow("whole numbers") << 0.0 << 180.0 << "0.000000, 180.000000";
    }
    void coordinateText()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(QString, text);
        QCOMPARE(asset_entry::coordinateText(latitude, longitude), text);
    }

    // Each situation is a word that the test turns into settings of the location service; "ok"
    // needs none. The two lasting refusals share one message and are told apart by the number of
    // permission requests.
    void gpsCapture_data()
    {
        QTest::addColumn<Level>("level");
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("kind");
        for (Level level : asset_entry::allLevels()) {
            const QString n = levelName(level) + QStringLiteral(": ");
            QTest::newRow(qPrintable(n + "captured")) << level << "ok" << "GPS imechukuliwa kikamilifu." << int(SnackBar::Kind::Success);
            QTest::newRow(qPrintable(n + "service off")) << level << "off" << "Washa GPS ya kifaa kisha jaribu tena." << int(SnackBar::Kind::Warning);
            QTest::newRow(qPrintable(n + "denied, also after asking")) << level << "denied" << "Ruhusa ya location imekataliwa." << int(SnackBar::Kind::Error);
            QTest::newRow(qPrintable(n + "denied for ever")) << level << "forever" << "Ruhusa ya location imekataliwa." << int(SnackBar::Kind::Error);
            QTest::newRow(qPrintable(n + "granted after asking")) << level << "asked" << "GPS imechukuliwa kikamilifu." << int(SnackBar::Kind::Success);
            QTest::newRow(qPrintable(n + "position fails")) << level << "fails" << "Imeshindikana kuchukua GPS: No position could be read"
                                                            << int(SnackBar::Kind::Error);
            QTest::newRow(qPrintable(n + "service query fails")) << level << "queryFails"
                                                                 << "Imeshindikana kuchukua GPS: Location is not available on this machine"
                                                                 << int(SnackBar::Kind::Error);
        }
    }
    void gpsCapture()
    {
        QFETCH(Level, level);
        QFETCH(QString, situation);
        QFETCH(QString, message);
        QFETCH(int, kind);
        AssetWindow s(level);
        s.choose("maliZisizohamishikaMode", "Moja");
        // Put there so that a failed capture can be seen to leave an earlier coordinate alone;
        // with an empty field, clearing it would go unnoticed.
        s.line("gps_location")->setText("earlier");
        if (situation == "off")
            s.location.enabled = false;
        // Denied at first and denied again when asked, so the one request made does not help.
        if (situation == "denied") {
            s.location.permission = LocationPermission::Denied;
            s.location.permissionAfterRequest = LocationPermission::Denied;
        }
        if (situation == "forever")
            s.location.permission = LocationPermission::DeniedForever;
        // Denied at first like the case above, but the request is granted and the capture goes on
        // to read the position.
        if (situation == "asked") {
            s.location.permission = LocationPermission::Denied;
            s.location.permissionAfterRequest = LocationPermission::WhileInUse;
        }
        if (situation == "fails")
            s.location.positionError = QStringLiteral("No position could be read");
        if (situation == "queryFails")
            s.location.enabledError = QStringLiteral("Location is not available on this machine");
        s.press("captureGpsButton");
        // The capture ends some time after the press; its message marks the end, so fields and
        // counts are read after it.
        QVERIFY(s.waitForMessages(1));
        QCOMPARE(s.lastMessage(), message);
        QCOMPARE(int(s.lastKind()), kind);
        const bool ok = situation == "ok" || situation == "asked";
        QCOMPARE(s.value("gps_location"), ok ? QStringLiteral("-6.800000, 39.283300") : QStringLiteral("earlier"));
        // One capture fills both fields with the same text. The place was not filled beforehand,
        // so after a failure it has to be empty.
        QCOMPARE(s.value("mahali_mali_ilipo"), ok ? QStringLiteral("-6.800000, 39.283300") : QString());
        // The user is asked once when the permission is denied, and not at all when it is denied
        // for ever or already given.
        QCOMPARE(s.location.permissionRequests, (situation == "denied" || situation == "asked") ? 1 : 0);
        // The position is asked for once the service is on and the permission is there. "fails"
        // counts because its error comes from that very request; the other failures stop before
        // it.
        QCOMPARE(s.location.positionRequests, (ok || situation == "fails") ? 1 : 0);
    }

    // A capture still waiting when the screen closes changes nothing and shows nothing.
    void captureAfterTheScreenClosed()
    {
        AssetWindow s(Level::Tawi);
        s.choose("maliZisizohamishikaMode", "Moja");
        // Holds back the answer to the position request, so that the screen can be closed in the
        // middle of the capture.
        s.location.holdPosition = true;
        s.press("captureGpsButton");
        // Closing before the request was made would test a capture that had not yet begun to wait.
        QVERIFY(waitUntil([&] { return s.location.positionRequests == 1; }));
        s.nav->pop();
        QVERIFY(waitUntil([&] { return s.nav->pageCount() == 1; }));
        s.location.releasePosition();
        // The held request comes back before the fixture (and its location service) goes away:
        // a capture left waiting on it would never end.
        QVERIFY(waitUntil([&] { return s.location.positionsAnswered == 1; }));
        // Lets the rest of the capture run after its answer, so that a message it wrongly showed
        // would be in the list by the check below.
        QCoreApplication::processEvents();
        QVERIFY(s.messages.isEmpty());
    }

    // Before sending (after the validation, which in "Moja" requires the place), an empty
    // place takes the trimmed coordinate; a place already there stays.
    void placeSyncBeforeSending()
    {
        AssetWindow s(Level::Kanda);
        s.setModes("Moja", "Hakuna", "Hakuna");
        s.fillFixed();
        s.line("mahali_mali_ilipo")->setText(QString());
        // Set directly, since the user cannot type in this field; the blanks show that the copy
        // into the place is trimmed.
        s.line("gps_location")->setText(" -1.000000, 2.000000 ");
        // "Moja" would refuse the empty place during validation. With "Hakuna" the form passes,
        // and the texts filled before are still sent.
        s.choose("maliZisizohamishikaMode", "Hakuna");
        QVERIFY(s.submit());
        QCOMPARE(part(s.servers.primary.requestsTo(s.script()).last(), "mahali_mali_ilipo"), QStringLiteral("-1.000000, 2.000000"));

        // The accepted submission has reset the form, so the modes and the fields have to be
        // filled again.
        s.setModes("Moja", "Hakuna", "Hakuna");
        s.fillFixed();
        // fillFixed has left a coordinate in the form, so there is something that could replace
        // this text if the sync did not look for an empty place first.
        s.line("mahali_mali_ilipo")->setText("Karibu na soko");
        QVERIFY(s.submit());
        QCOMPARE(part(s.servers.primary.requestsTo(s.script()).last(), "mahali_mali_ilipo"), QStringLiteral("Karibu na soko"));
    }

    void photoSizeCap_data() { levelRows(); }
    void photoSizeCap()
    {
        QFETCH(Level, level);
        AssetWindow s(level);
        s.choose("maliZisizohamishikaMode", "Moja");
        QVERIFY(!s.shown("locationImagePreview"));
        // A real picture, written by Qt itself, so that the preview has something it can decode;
        // the large files further down matter for their size alone.
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        const QString png = s.files.filePath("kiwanja.png");
        QVERIFY(image.save(png));
        s.pickPhoto(png);
        QCOMPARE(s.label("locationImageName"), QStringLiteral("kiwanja.png"));
        QVERIFY(s.shown("locationImagePreview"));
        QCOMPARE(s.dialogs.openCalls.last().type, FileDialogs::FileType::Image);

        // The cap is 10 x 1024 x 1024 = 10485760 bytes, so this file of 10485761 is the smallest
        // that is refused.
        s.pickPhoto(s.makeFile("big.jpg", asset_entry::kMaxFileBytes + 1));
        QCOMPARE(s.lastMessage(), QStringLiteral("Picha ni kubwa sana (max 10MB)."));
        QCOMPARE(s.lastKind(), SnackBar::Kind::Warning);
        QCOMPARE(s.label("locationImageName"), QStringLiteral("kiwanja.png")); // the earlier photo stays
        // Counted after the refusal's message. The file of exactly the cap and the cancelled
        // dialog both have to leave this number as it is, so it also serves the checks after them.
        const int before = int(s.messages.size());
        s.pickPhoto(s.makeFile("exact.jpg", asset_entry::kMaxFileBytes));
        QCOMPARE(int(s.messages.size()), before);
        QCOMPARE(s.label("locationImageName"), QStringLiteral("exact.jpg"));

        // Cancelled: nothing changes, nothing is shown; a failing dialog is told in red.
        s.dialogs.answerCancel();
        s.press("takePhotoButton");
        QCoreApplication::processEvents();
        QCOMPARE(int(s.messages.size()), before);
        QCOMPARE(s.label("locationImageName"), QStringLiteral("exact.jpg"));
        s.dialogs.answerError(QStringLiteral("no portal"));
        s.press("takePhotoButton");
        // The dialog's error arrives after the press, so the message is waited for. Its text is
        // the form's own opening, then "Exception: " and what the dialog reported.
        QVERIFY(s.waitForMessages(before + 1));
        QCOMPARE(s.lastMessage(), QStringLiteral("Imeshindikana kupata picha ya eneo: Exception: no portal"));
        QCOMPARE(s.lastKind(), SnackBar::Kind::Error);
    }

    // The document cap holds at the branch, zone and sub-zone levels; the national level takes
    // a document of any size without a message.
    void documentSizeCap_data() { levelRows(); }
    void documentSizeCap()
    {
        QFETCH(Level, level);
        AssetWindow s(level);
        s.pickDocument(s.makeFile("hati.pdf", QByteArray("%PDF")));
        QCOMPARE(s.documentName(), QStringLiteral("hati.pdf"));
        const auto& options = s.dialogs.openCalls.last();
        QCOMPARE(options.type, FileDialogs::FileType::Custom);
        QCOMPARE(options.extensions, (QStringList{"pdf", "jpg", "png", "docx"}));
        const int shown = int(s.messages.size());
        s.pickDocument(s.makeFile("kubwa.pdf", asset_entry::kMaxFileBytes + 1));
        if (level == Level::Kitaifa) {
            // No warning, and the larger file has replaced "hati.pdf"; at the other levels the
            // refusal keeps the earlier choice.
            QCOMPARE(int(s.messages.size()), shown);
            QCOMPARE(s.documentName(), QStringLiteral("kubwa.pdf"));
        } else {
            QCOMPARE(s.lastMessage(), QStringLiteral("Faili ni kubwa sana (max 10MB)"));
            QCOMPARE(s.lastKind(), SnackBar::Kind::Warning);
            QCOMPARE(s.documentName(), QStringLiteral("hati.pdf"));
        }
        // Exactly at the cap the document is accepted at every level, whichever of the two names
        // was shown before.
        s.pickDocument(s.makeFile("sawa.pdf", asset_entry::kMaxFileBytes));
        QCOMPARE(s.documentName(), QStringLiteral("sawa.pdf"));

        // A failing dialog: red at three levels, silent at the national one.
        const int before = int(s.messages.size());
        s.dialogs.answerError(QStringLiteral("dialog gone"));
        if (level == Level::Kitaifa)
            s.pressTool("chooseFileButton");
        else
            s.press("chooseFileButton");
        QCoreApplication::processEvents();
        if (level == Level::Kitaifa) {
            // Silence gives nothing to wait for, so the pending events are processed above and the
            // count is compared once.
            QCOMPARE(int(s.messages.size()), before);
        } else {
            QVERIFY(s.waitForMessages(before + 1));
            QCOMPARE(s.lastMessage(), QStringLiteral("Kosa katika kuchagua faili: Exception: dialog gone"));
            QCOMPARE(s.lastKind(), SnackBar::Kind::Error);
        }
    }

    // A national document over 10 MiB goes out whole: posted directly when online, queued
    // (with its bytes) when offline.
    void nationalDocumentOverTenMiBIsSent_data()
    {
        QTest::addColumn<bool>("online");
        QTest::newRow("online") << true;
        QTest::newRow("offline") << false;
    }
    void nationalDocumentOverTenMiBIsSent()
    {
        QFETCH(bool, online);
        AssetWindow s(Level::Kitaifa);
        if (!online)
            s.servers.connectivity.setKindsQuietly({ConnectionKind::None});
        s.setModes("Moja", "Hakuna", "Hakuna");
        s.fillFixed();
        // 12582915 bytes, 2097155 over the cap that the other levels apply. The three extra bytes
        // keep it off a whole MiB, so an end lost at such a boundary would change the size.
        const qint64 size = 12LL * 1024 * 1024 + 3;
        s.pickDocument(s.makeFile("ramani.pdf", size, 'r'));
        QCOMPARE(s.documentName(), QStringLiteral("ramani.pdf"));
        QVERIFY(s.submit(20000));
        if (online) {
            QCOMPARE(s.lastMessage(), QStringLiteral("Data zimehifadhiwa kikamilifu!"));
            const RecordedRequest r = s.servers.primary.requestsTo(s.script()).first();
            QCOMPARE(r.multipart().last().fileName.value_or(QString()), QStringLiteral("ramani.pdf"));
            QCOMPARE(qint64(r.multipart().last().data.size()), size);
        } else {
            // Offline nothing may reach the server, so the document is looked for in the queue's
            // store.
            QCOMPARE(s.servers.primary.countTo(s.script()), 0);
            const auto& q = KeyValueStore::instance().list(QString::fromLatin1(OfflineSyncService::kStoreKey));
            QCOMPARE(q.items.size(), size_t(1));
            const auto file = KeyValueStore::instance().itemFile(q.items[0]);
            QVERIFY(file);
            // The full size is compared, so a document cut off at the cap on its way into the
            // queue would fail here.
            QCOMPARE(file->size, size);
        }
    }

    // A document stays chosen, and is sent, when its button is hidden again.
    void documentStaysWhenItsButtonIsHidden()
    {
        AssetWindow s(Level::Tawi);
        s.pickDocument(s.makeFile("cheti.png", QByteArray("PNG")));
        // This choice hides the button that picked the document, but it does not drop the document
        // already chosen.
        s.choose("hali_usajili", "Haijasajiliwa");
        QVERIFY(!s.shown("chooseFileButton"));
        s.setModes("Hakuna", "Hakuna", "Hakuna");
        QVERIFY(s.submit());
        const auto parts = s.servers.primary.requestsTo(s.script()).last().multipart();
        // The document is the last part of the body, after all the text fields.
        QCOMPARE(parts.last().name, QStringLiteral("document"));
        QCOMPARE(parts.last().fileName.value_or(QString()), QStringLiteral("cheti.png"));
    }

    // Both kinds of slash end a folder on whatever system the test runs, and a name without a
    // folder comes back whole.
    void baseNames()
    {
        QCOMPARE(asset_entry::baseName("/home/neema/Picha/site.jpg"), QStringLiteral("site.jpg"));
        QCOMPARE(asset_entry::baseName("C:\\Users\\neema\\site.jpg"), QStringLiteral("site.jpg"));
        QCOMPARE(asset_entry::baseName("site.jpg"), QStringLiteral("site.jpg"));
    }

    // Written as plain numbers and not through kMaxFileBytes: if that constant changed, the tests
    // built on it would move along with it, while this one would fail. An empty file fits the cap.
    void sizeCapBoundary()
    {
        QVERIFY(asset_entry::fitsSizeCap(10485760));
        QVERIFY(!asset_entry::fitsSizeCap(10485761));
        QVERIFY(asset_entry::fitsSizeCap(0));
    }
};

KELMO_TEST(AssetLocationFilesTest)
#include "tst_asset_location_files.moc"
