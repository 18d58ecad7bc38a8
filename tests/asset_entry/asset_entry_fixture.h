/*
 * Drives an asset entry screen the way a user would and reads back what it shows, so one test body
 * can run at all four levels. Constructing an AssetWindow scripts the server replies, builds the
 * page and shows the window. After that, helpers turn a key such as "kata" into an object name
 * ("kataField", "kataError") and find() resolves it to a widget. The fill and pick helpers are
 * built from choose(), type(), tick() and press(), and branch on the level where field names or
 * button places differ. Actions that finish later count messages or dialog calls before the press
 * and then wait for that count to grow. The free functions at the end read the multipart request a
 * fake server recorded.
 */
#pragma once
// A window with a navigator hosting one asset entry screen of a chosen level, the two fake
// servers (the primary answers every asset script with success until a test says otherwise),
// fake file dialogs and location service, the messages shown and helpers that fill the form.
#include "asset_registers/mali_kanda_ndogo_page.h"
#include "asset_registers/mali_kanda_page.h"
#include "asset_registers/mali_kitaifa_page.h"
#include "asset_registers/mali_tawi_page.h"
#include "support/debug_log.h"
#include "support/fake_file_dialogs.h"
#include "support/fake_location_service.h"
#include "support/navigator_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

// Lets a Level be a test data column and be read back with QFETCH. The macro has to stand at
// global scope, so it comes before the namespace opens.
Q_DECLARE_METATYPE(asset_entry::Level)

namespace asset_test {

using asset_entry::Level;

// The name becomes the row tag in test output. Kitaifa leaves the switch and is returned at the
// end, so any value without a case of its own would also be called "kitaifa".
inline QString levelName(Level level)
{
    switch (level) {
    case Level::Tawi:
        return QStringLiteral("tawi");
    case Level::KandaNdogo:
        return QStringLiteral("kanda ndogo");
    case Level::Kanda:
        return QStringLiteral("kanda");
    case Level::Kitaifa:
        break;
    }
    return QStringLiteral("kitaifa");
}

// Adds one row per level to a data-driven test (column "level").
inline void levelRows()
{
    // The column name must equal the variable name in QFETCH(Level, level), because QFETCH looks
    // the column up by that name.
    QTest::addColumn<Level>("level");
    for (Level level : asset_entry::allLevels())
        QTest::newRow(qPrintable(levelName(level))) << level;
}

// The page is created without a parent, and the caller passes it on to the navigator. A new level
// needs its own case here, or it silently gets the national page.
inline QWidget* makePage(Level level)
{
    switch (level) {
    case Level::Tawi:
        return new MaliTawiPage();
    case Level::KandaNdogo:
        return new MaliKandaNdogoPage();
    case Level::Kanda:
        return new MaliKandaPage();
    case Level::Kitaifa:
        break;
    }
    return new MaliKitaifaPage();
}

// The fakes the screen uses; a base of the window, so they outlive the screen.
struct AssetFakes {
    FakeFileDialogs dialogs;
    FakeLocationService location;
    QTemporaryDir files;
};

// The order of the bases matters: AssetFakes is constructed first and destroyed last. With the two
// swapped, the fakes would be gone before NavigatorWindow is torn down.
struct AssetWindow : AssetFakes, NavigatorWindow {
    // Set once by the constructor and never deleted here. rules() and everything built on it
    // dereference this pointer without a check.
    AssetEntryForm* page = nullptr;

    // The replies are routed before the page exists, so no request from it can come too early. A
    // test may route a script again afterwards to replace the answer, for instance with a delayed
    // one.
    explicit AssetWindow(Level level, Host where = Host::Plain)
        : NavigatorWindow(where)
    {
        // All four scripts are answered at every level, so a success message alone does not show
        // which script was called. Tests count the requests to script() for that.
        for (const char* script : {"add_mali_tawi.php", "add_mali_kanda.php", "add_mali_kanda_ndogo.php", "add_mali.php"})
            servers.primary.route(QString::fromLatin1(script), FakeReply::json({{"success", true}, {"message", "Imehifadhiwa"}}));
        // A first page below, as the dashboard is, so the screen can be closed.
        auto* below = new QWidget();
        below->setObjectName(QStringLiteral("pageBelow"));
        nav->push(below);
        // The cast is unchecked, so each class that makePage() returns must derive from
        // AssetEntryForm.
        page = static_cast<AssetEntryForm*>(makePage(level));
        nav->push(page);
        window.show();
        // isVisible() is false for every child until the window itself is shown, and find() and
        // press() depend on it.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    const asset_entry::LevelSpec& rules() const { return page->level(); }
    Level level() const { return rules().level; }
    bool national() const { return level() == Level::Kitaifa; }
    // The first controller key: "jina_tawi", "jina_kanda_ndogo" or "jina_kanda", and "nchi" at the
    // national level. The last is a drop-down, so type() cannot fill it.
    QString ownerKey() const { return rules().controllerKeys.first(); }
    QString assetNameKey() const { return national() ? QStringLiteral("jina_la_mali") : QStringLiteral("jina_mali"); }
    QString registrationNameKey() const { return national() ? QStringLiteral("jina_la_usajili_hamishika") : QStringLiteral("jina_usajili"); }
    QString script() const { return rules().script; }

    // Prefers a visible widget when several share the object name, and otherwise falls back to a
    // hidden one. The fallback lets tests read values and labels inside closed blocks. Returns
    // null when no widget of type T has the name.
    template <typename T = QWidget>
    T* find(const QString& name) const
    {
        for (T* w : page->findChildren<T*>(name))
            if (w->isVisible())
                return w;
        return page->findChild<T*>(name);
    }
    // False for a hidden widget and also for a name that does not exist. A widget scrolled out of
    // view still counts as shown.
    bool shown(const QString& name) const
    {
        QWidget* w = find(name);
        return w && w->isVisibleTo(&window);
    }
    QLineEdit* line(const QString& key) const { return find<QLineEdit>(key + QStringLiteral("Field")); }
    QComboBox* combo(const QString& key) const { return find<QComboBox>(key + QStringLiteral("Field")); }
    // Replaces the old text, since the field is cleared first; an empty text therefore just
    // empties it. The text goes in as key events, so the field's own input handling applies.
    void type(const QString& key, const QString& text)
    {
        QLineEdit* edit = line(key);
        QVERIFY2(edit, qPrintable(key));
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    // The text of a text field or the choice of a drop-down.
    QString value(const QString& key) const
    {
        // A key names either a text field or a drop-down, and the lookup by type decides which. An
        // unset drop-down (index -1) gives an empty string, while a missing field gives "<no
        // key>", so a failed comparison shows the difference.
        if (QLineEdit* edit = line(key))
            return edit->text();
        if (QComboBox* box = combo(key))
            return box->currentIndex() < 0 ? QString() : box->currentText();
        return QStringLiteral("<no %1>").arg(key);
    }
    void choose(const QString& key, const QString& item)
    {
        QComboBox* box = combo(key);
        QVERIFY2(box, qPrintable(key));
        const int index = box->findText(item);
        // findText() wants the exact text, case included. Choosing the item that is already
        // current emits no currentIndexChanged.
        QVERIFY2(index >= 0, qPrintable(key + QStringLiteral(": ") + item));
        box->setCurrentIndex(index);
    }
    QStringList options(const QString& key) const
    {
        QStringList out;
        QComboBox* box = combo(key);
        for (int i = 0; box && i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    }
    void tick(const QString& option, bool on = true)
    {
        // ulinziOptions and ulinziKeys run in parallel: the index of the option's text picks the
        // key of its check box.
        const int i = int(rules().ulinziOptions.indexOf(option));
        QVERIFY2(i >= 0, qPrintable(option));
        auto* box = find<QCheckBox>(rules().ulinziKeys[i] + QStringLiteral("Field"));
        QVERIFY(box);
        // A click toggles, so it is sent only when the state differs. It lands 8 pixels from the
        // left edge, near the indicator, because the middle of a stretched check box can lie
        // outside its clickable part.
        if (box->isChecked() != on)
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    }
    QString error(const QString& key) const
    {
        auto* label = find<QLabel>(key + QStringLiteral("Error"));
        // isHidden() looks only at the label's own state, so an error can be read even while its
        // block is closed. Empty means no error or no such label.
        return label && !label->isHidden() ? label->text() : QString();
    }
    QString label(const QString& name) const
    {
        auto* l = find<QLabel>(name);
        return l ? l->text() : QStringLiteral("<no %1>").arg(name);
    }
    // The document's name as the screen shows it (the sub-zone writes it on its button).
    QString documentName() const
    {
        // With the button text "Upload PDF: a.pdf" this returns "a.pdf".
        if (level() == Level::KandaNdogo) {
            auto* button = page->findChild<QPushButton*>(QStringLiteral("chooseFileButton"));
            const QString prefix = QStringLiteral("Upload PDF: ");
            return button && button->text().startsWith(prefix) ? button->text().mid(prefix.size()) : QStringLiteral("<no button>");
        }
        auto* l = page->findChild<QLabel*>(QStringLiteral("selectedFileName"));
        return l ? l->text() : QStringLiteral("<no selectedFileName>");
    }
    void press(const QString& buttonName)
    {
        auto* button = find<QPushButton>(buttonName);
        QVERIFY2(button, qPrintable(buttonName));
        // click() does nothing on a disabled button, so without this check a press could pass
        // unnoticed.
        QVERIFY2(button->isVisible() && button->isEnabled(), qPrintable(buttonName));
        button->click();
    }
    void pressTool(const QString& name)
    {
        // Accepts any QAbstractButton, not just a QPushButton, and does not check that it is
        // enabled.
        auto* button = find<QAbstractButton>(name);
        QVERIFY2(button && button->isVisible(), qPrintable(name));
        button->click();
    }
    void setModes(const QString& fixed, const QString& movable, const QString& livestock)
    {
        choose(QStringLiteral("maliZisizohamishikaMode"), fixed);
        choose(QStringLiteral("maliHamishikaMode"), movable);
        choose(QStringLiteral("mifugoMode"), livestock);
    }

    // Writes a file of `bytes` bytes (repeating `fill`) in the test's folder; returns its path.
    QString makeFile(const QString& name, qint64 bytes, char fill = 'x')
    {
        const QString path = files.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        // Written in chunks of 1 MiB to keep memory low: 2,500,000 bytes become two full chunks
        // and one of 402,848. Zero bytes leave an empty file.
        const QByteArray chunk(1 << 20, fill);
        qint64 left = bytes;
        while (left > 0) {
            const qint64 n = qMin<qint64>(left, chunk.size());
            f.write(chunk.constData(), n);
            left -= n;
        }
        return path;
    }
    QString makeFile(const QString& name, const QByteArray& content)
    {
        const QString path = files.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(content);
        return path;
    }

    // Captures the fake position into the coordinate and place fields.
    bool captureGps()
    {
        // Counted before the press, so a message that arrives at once is not missed. The result is
        // false if no message comes or the coordinate field stays empty.
        const int before = int(messages.size());
        press(QStringLiteral("captureGpsButton"));
        return testing_support::waitForMessages(messages, before + 1) && !value(QStringLiteral("gps_location")).isEmpty();
    }
    // The document button of the level, with its block opened as needed.
    void pickDocument(const QString& path)
    {
        // The answer is queued before the button is pressed, because the dialog may ask for it
        // during the press.
        dialogs.answerPath(path);
        const int calls = int(dialogs.openCalls.size());
        // Only an unset mode is changed. If a test chose "Hakuna" for the block holding the
        // button, the button stays hidden and the press fails. At the branch this also sets
        // "Imesajiliwa", which makes the registration number required.
        switch (level()) {
        case Level::Tawi:
            if (value(QStringLiteral("maliZisizohamishikaMode")).isEmpty())
                choose(QStringLiteral("maliZisizohamishikaMode"), QStringLiteral("Moja"));
            choose(QStringLiteral("hali_usajili"), QStringLiteral("Imesajiliwa"));
            press(QStringLiteral("chooseFileButton"));
            break;
        case Level::KandaNdogo:
            if (value(QStringLiteral("maliHamishikaMode")).isEmpty())
                choose(QStringLiteral("maliHamishikaMode"), QStringLiteral("Moja"));
            press(QStringLiteral("chooseFileButton"));
            break;
        case Level::Kanda:
            press(QStringLiteral("chooseFileButton"));
            break;
        case Level::Kitaifa:
            if (value(QStringLiteral("maliZisizohamishikaMode")).isEmpty())
                choose(QStringLiteral("maliZisizohamishikaMode"), QStringLiteral("Moja"));
            pressTool(QStringLiteral("chooseFileButton"));
            break;
        }
        QVERIFY(testing_support::waitUntil([&] { return dialogs.openCalls.size() > calls; }));
        QCoreApplication::processEvents();
    }
    void pickPhoto(const QString& path)
    {
        dialogs.answerPath(path);
        const int calls = int(dialogs.openCalls.size());
        press(QStringLiteral("galleryPhotoButton"));
        QVERIFY(testing_support::waitUntil([&] { return dialogs.openCalls.size() > calls; }));
        QCoreApplication::processEvents();
    }

    // Fills the fixed-asset block's fields for one item (the block must be open).
    void fillFixed(const QString& suffix = {})
    {
        // The suffix goes only on the owner or zone, the ward and the asset name, enough to tell
        // several items apart.
        if (national()) {
            choose(QStringLiteral("nchi"), QStringLiteral("Tanzania"));
            type(QStringLiteral("kanda"), QStringLiteral("KATI") + suffix);
        } else {
            type(ownerKey(), QStringLiteral("Mwanjelwa") + suffix);
        }
        choose(QStringLiteral("mkoa"), QStringLiteral("MBEYA"));
        // The region must be chosen first, since it fills this list. With an empty list value(0)
        // is an empty string, which choose() rejects.
        choose(QStringLiteral("wilaya"), options(QStringLiteral("wilaya")).value(0));
        type(QStringLiteral("kata"), QStringLiteral("Iyela") + suffix);
        type(QStringLiteral("kijiji"), QStringLiteral("Mtaa wa Soko"));
        type(QStringLiteral("kitongoji"), QStringLiteral("Kitongoji A"));
        type(assetNameKey(), QStringLiteral("Kiwanja cha Kanisa") + suffix);
        QVERIFY(captureGps());
        choose(QStringLiteral("inatambulika"), QStringLiteral("Ndio"));
        // Keeps the branch's registration number out of the form, so it is not required.
        choose(QStringLiteral("hali_usajili"), QStringLiteral("Haijasajiliwa"));
        type(QStringLiteral("ukubwa"), QStringLiteral("Ekari 2"));
    }
    void fillMovable(const QString& suffix = {})
    {
        if (!national())
            type(QStringLiteral("jina_mali_hamishika"), QStringLiteral("Gari") + suffix);
        type(registrationNameKey(), QStringLiteral("Toyota") + suffix);
        type(QStringLiteral("namba_usajili"), QStringLiteral("T 123 ABC"));
        type(QStringLiteral("aina"), QStringLiteral("Pickup"));
        type(QStringLiteral("muundo"), QStringLiteral("Hilux"));
        type(QStringLiteral("thamani_gharama"), QStringLiteral("35000000"));
        tick(QStringLiteral("GPS"));
    }
    void fillLivestock(const QString& suffix = {})
    {
        type(QStringLiteral("aina_mfugo"), QStringLiteral("Ng'ombe") + suffix);
        type(QStringLiteral("idadi_mfugo"), QStringLiteral("12"));
        type(QStringLiteral("mahali_mfugo"), QStringLiteral("Shamba la Iyela"));
    }

    // Presses "TUMA TAARIFA" and waits for the message that ends the submission.
    bool submit(int timeoutMs = 8000)
    {
        // True means only that a message came, not that the entry was saved; tests look at the
        // request or the text for that. False also covers a missing or disabled button.
        const int before = int(messages.size());
        auto* button = find<QPushButton>(QStringLiteral("submitButton"));
        if (!button || !button->isEnabled())
            return false;
        button->click();
        return waitForMessages(before + 1, timeoutMs);
    }
};

// The debug lines written while it lives.
using AssetDebugLog = testing_support::DebugLog;

// The text parts of a multipart request, in order, as key/value pairs.
inline QList<std::pair<QString, QString>> textParts(const RecordedRequest& request)
{
    QList<std::pair<QString, QString>> out;
    // A part with a file name is an uploaded file and is skipped. Pairs in a list keep both the
    // order and any repeated key, which a map would lose.
    for (const auto& part : request.multipart())
        if (!part.fileName)
            out.append({part.name, QString::fromUtf8(part.data)});
    return out;
}
inline QStringList partNames(const RecordedRequest& request)
{
    QStringList out;
    for (const auto& part : request.multipart())
        out << part.name;
    return out;
}
inline QString part(const RecordedRequest& request, const QString& name)
{
    for (const auto& p : request.multipart())
        if (p.name == name)
            return QString::fromUtf8(p.data);
    // Tells a part that was not sent from one sent empty; the first part with the name wins.
    return QStringLiteral("<absent>");
}

} // namespace asset_test
