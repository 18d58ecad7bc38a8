/*
 * Exercises FormBuilder through real widgets: a list of field specs goes in, addTo() places the
 * built fields in a window's layout, and the tests then work by field key. Most slots share the
 * seven-field sample form, while the password test and the last choice test build a one-field form
 * of their own. Values are set through the builder or typed into the inputs, then read back as
 * text, validation errors, widget positions and signal counts. Signal spies are cleared or created
 * after the setup picks, so the counts cover just the steps being tested.
 */
#include "support/test_registry.h"
#include "core/app_theme.h"
#include "ui/form_builder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>

using ui::FieldKind;
using ui::FieldSpec;
using ui::FormBuilder;

namespace {

// The order and flags here are what the tests below assert. Four fields are required (jina, kata,
// kijiji, gps), kata and kijiji share the row name "place", and maelezo alone starts with a text,
// "-". Only jina has a separate caption key, "nameLabel", which the lookup test relies on. Adding,
// moving or re-flagging a field changes the expected key order and validation results.
QList<FieldSpec> sampleForm()
{
    return {
        {QStringLiteral("jina"), QStringLiteral("nameLabel"), QStringLiteral("Jina *"), FieldKind::Text, true},
        {QStringLiteral("kata"), {}, QStringLiteral("Kata *"), FieldKind::Text, true, {}, {}, 1, QStringLiteral("place")},
        {QStringLiteral("kijiji"), {}, QStringLiteral("Kijiji *"), FieldKind::Text, true, {}, {}, 1, QStringLiteral("place")},
        {QStringLiteral("hali"), {}, QStringLiteral("Hali"), FieldKind::Choice, false,
         {QStringLiteral("Ndio"), QStringLiteral("Hapana")}},
        {QStringLiteral("maelezo"), {}, QStringLiteral("Maelezo"), FieldKind::Multiline, false, {}, QStringLiteral("-"), 3},
        {QStringLiteral("gps"), {}, QStringLiteral("GPS"), FieldKind::ReadOnly, true},
        {QStringLiteral("hai"), {}, QStringLiteral("Hai"), FieldKind::Check},
    };
}

// Holds a window and a builder already placed in it. Members are destroyed in reverse order, so
// the builder goes before the window that owns the layout.
struct Form {
    QWidget window;
    FormBuilder form{sampleForm()};
    Form()
    {
        auto* layout = new QVBoxLayout(&window);
        form.addTo(layout);
    }
    // For fields whose input is a QLineEdit, such as jina and kata; callers dereference the result
    // without checking it.
    QLineEdit* line(const char* key) { return form.inputAs<QLineEdit>(QString::fromLatin1(key)); }
};

} // namespace

// Qt Test runs each private slot as a test. Each one builds its own form, so field values and
// validators do not carry over from one to the next.
class FormBuilderTest : public QObject {
    Q_OBJECT
private slots:
    // A password field shows a small bullet for each typed character, as the sign-in screen does.
    void passwordFieldsHideTypingBehindBullets()
    {
        applyAppTheme(lightTheme());
        FormBuilder form({{QStringLiteral("siri"), {}, QStringLiteral("Neno la siri"), FieldKind::Password}});
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        form.addTo(layout);
        auto* field = form.inputAs<QLineEdit>(QStringLiteral("siri"));
        QVERIFY(field);
        QCOMPARE(field->echoMode(), QLineEdit::Password);
        // The style hint is an integer character code, so it is wrapped in QChar before comparing.
        QCOMPARE(QChar(field->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, field)), QChar(0x2022));
        field->setText(QStringLiteral("abc"));
        // displayText() gives what is drawn, not the value: "abc" must come out as three bullets.
        QCOMPARE(field->displayText(), QString(3, QChar(0x2022)));
    }

    void buildsNamedFieldsInOrderWithRows()
    {
        Form f;
        QCOMPARE(f.form.keys(), (QStringList{"jina", "kata", "kijiji", "hali", "maelezo", "gps", "hai"}));
        // Widgets are found by object name: the field key plus "Field" for the input and "Label"
        // for the caption. The search starts at the window, so it also shows that the widgets were
        // parented under it.
        QVERIFY(f.window.findChild<QLineEdit*>("jinaField"));
        QCOMPARE(f.window.findChild<QLabel*>("kataLabel")->text(), QStringLiteral("Kata *"));
        QVERIFY(f.window.findChild<QComboBox*>("haliField"));
        QVERIFY(f.window.findChild<QCheckBox*>("haiField"));
        // The two fields of one row share a horizontal layout: same top, different left.
        f.window.resize(600, 600);
        // Layouts settle the geometry when the window is shown, so positions are read after it is
        // exposed.
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QWidget* kata = f.form.box("kata");
        QWidget* kijiji = f.form.box("kijiji");
        QCOMPARE(kata->y(), kijiji->y());
        QVERIFY(kijiji->x() > kata->x());
        QVERIFY(f.form.box("hali")->y() > kata->y());
    }

    void valuesAndInitialTexts()
    {
        Form f;
        QCOMPARE(f.form.text("maelezo"), QStringLiteral("-"));
        QCOMPARE(f.form.text("hali"), QString()); // nothing picked yet
        // A check box reads and writes its state as the text "true" or "false".
        QCOMPARE(f.form.text("hai"), QStringLiteral("false"));
        f.line("jina")->setText(QStringLiteral("Amani"));
        f.form.setText("hali", "Hapana");
        f.form.setText("hai", "true");
        const auto values = f.form.values({"hai", "jina", "hali"});
        QCOMPARE(values.size(), 3);
        QCOMPARE(values[0], (std::pair<QString, QString>{"jina", "Amani"})); // spec order, not request order
        QCOMPARE(values[1], (std::pair<QString, QString>{"hali", "Hapana"}));
        QCOMPARE(values[2], (std::pair<QString, QString>{"hai", "true"}));
        f.form.setText("hali", "Labda"); // not a choice: shows nothing
        QCOMPARE(f.form.text("hali"), QString());
        // Reset goes back to the spec's initial texts, not to blank everywhere: jina empties,
        // maelezo returns to "-" and hai to "false".
        f.form.reset();
        QCOMPARE(f.form.text("jina"), QString());
        QCOMPARE(f.form.text("maelezo"), QStringLiteral("-"));
        QCOMPARE(f.form.text("hai"), QStringLiteral("false"));
    }

    void validationRules()
    {
        Form f;
        f.form.setRequiredMessage(QStringLiteral("Lazima"));
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        f.line("kata")->setText(QStringLiteral(" ")); // blanks are a value
        // Here jina, kijiji and gps are empty and required. One call marks all three instead of
        // stopping at the first.
        QVERIFY(!f.form.validate());
        QCOMPARE(f.form.errorText("jina"), QStringLiteral("Lazima"));
        QCOMPARE(f.form.errorText("kata"), QString());
        QCOMPARE(f.form.errorText("kijiji"), QStringLiteral("Lazima"));
        QCOMPARE(f.form.errorText("gps"), QStringLiteral("Lazima"));
        QCOMPARE(QApplication::focusWidget(), f.form.input("jina")); // first failing field

        // A rule of the screen's own overrides the flag; a hidden box is not checked.
        f.form.setRequiredWhen("gps", [] { return false; });
        f.form.box("kijiji")->hide();
        // A validator returns an empty string to accept the value and a message to reject it.
        // "abc" converts to 0 and is refused; "7" converts to 7 and passes.
        f.form.setValidator("jina", [](const QString& v) {
            return v.toInt() > 0 ? QString() : QStringLiteral("Jina si namba");
        });
        f.line("jina")->setText(QStringLiteral("abc"));
        QVERIFY(!f.form.validate());
        QCOMPARE(f.form.errorText("jina"), QStringLiteral("Jina si namba"));
        QCOMPARE(f.form.errorText("kijiji"), QString());
        QCOMPARE(f.form.errorText("gps"), QString());
        f.line("jina")->setText(QStringLiteral("7"));
        QVERIFY(f.form.validate());
        QCOMPARE(f.form.errorText("jina"), QString());
    }

    void choicesThatFollowAnotherField()
    {
        Form f;
        QSignalSpy changed(&f.form, &FormBuilder::valueChanged);
        f.form.setText("hali", "Ndio");
        // Drops the signal from the setup pick, so the next count covers setChoices() alone.
        changed.clear();
        // The current choice stays when it is among the new options ...
        f.form.setChoices("hali", {"Hapana", "Ndio", "Labda"});
        QCOMPARE(f.form.text("hali"), QStringLiteral("Ndio"));
        // Three options give exactly three items: the "nothing picked" state is not an extra entry
        // in the list.
        QCOMPARE(f.form.inputAs<QComboBox>("hali")->count(), 3);
        // Ndio moves from first to second place in the list, yet its text is the same, so no
        // change may be reported.
        QCOMPARE(changed.count(), 0);
        f.form.setText("hali", "Labda"); // a new option can be set by its text
        QCOMPARE(f.form.text("hali"), QStringLiteral("Labda"));
        changed.clear();
        // ... and is dropped, with one change reported, when it is not.
        f.form.setChoices("hali", {"Ndio"});
        QCOMPARE(f.form.text("hali"), QString());
        QCOMPARE(changed.count(), 1);
        f.form.setChoices("hali", {});
        QCOMPARE(f.form.inputAs<QComboBox>("hali")->count(), 0);
        QCOMPARE(f.form.choices("hali"), QStringList());
    }

    void labelsFollowTheLookupAndSignals()
    {
        Form f;
        QString language = QStringLiteral("sw");
        // The lookup receives the spec's caption key, "nameLabel", not the field key "jina", and
        // returns the built-in caption for anything it does not translate. It captures language by
        // reference, so the assignment below alters its answers once retranslate() asks again.
        f.form.setLabelLookup([&](const QString& key, const QString& builtIn) {
            return language == QLatin1String("en") && key == QLatin1String("nameLabel") ? QStringLiteral("Name *") : builtIn;
        });
        QCOMPARE(f.window.findChild<QLabel*>("jinaLabel")->text(), QStringLiteral("Jina *"));
        language = QStringLiteral("en");
        f.form.retranslate();
        QCOMPARE(f.window.findChild<QLabel*>("jinaLabel")->text(), QStringLiteral("Name *"));

        QSignalSpy changed(&f.form, &FormBuilder::valueChanged);
        QSignalSpy submit(&f.form, &FormBuilder::submitRequested);
        QTest::keyClicks(f.line("jina"), QStringLiteral("ab"));
        // One signal per typed character, so "ab" gives two.
        QCOMPARE(changed.count(), 2);
        QTest::keyClick(f.line("jina"), Qt::Key_Return);
        QCOMPARE(submit.count(), 1);
        // The signal's first argument is the key of the field where Return was pressed.
        QCOMPARE(submit.at(0).at(0).toString(), QStringLiteral("jina"));
        // A server or user text in a caption is never read as markup.
        QCOMPARE(f.window.findChild<QLabel*>("jinaLabel")->textFormat(), Qt::PlainText);
    }

    // Options that arrive later replace the old ones: the value stays when it is still an
    // option, reset() returns to the initial value, and a vanished value shows nothing.
    void choicesReplacedLater()
    {
        FormBuilder form({{QStringLiteral("eneo"), {}, QStringLiteral("Eneo"), FieldKind::Choice, false,
                           {QStringLiteral("ZOTE"), QStringLiteral("KATI")}, QStringLiteral("ZOTE")}});
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        form.addTo(layout);
        // Picked before the spy exists, so it is not part of the counts below.
        form.setText("eneo", "KATI");
        QSignalSpy changed(&form, &FormBuilder::valueChanged);
        form.setChoices("eneo", {"ZOTE", "KATI", "ZIWA"});
        QCOMPARE(form.text("eneo"), QStringLiteral("KATI"));
        QCOMPARE(form.inputAs<QComboBox>("eneo")->count(), 3);
        QCOMPARE(changed.count(), 0);
        form.setText("eneo", "ZIWA");
        form.setChoices("eneo", {"ZOTE", "KATI"});
        QCOMPARE(form.text("eneo"), QString());
        QCOMPARE(changed.count(), 2); // the pick, then the vanished value
        // ZOTE is the initial value and still among the options, so reset can select it again
        // after the pick vanished.
        form.reset();
        QCOMPARE(form.text("eneo"), QStringLiteral("ZOTE"));
    }
};

// The .moc include after this line is needed because a Q_OBJECT class is defined in a .cpp file;
// without it the class's meta-object code would be missing at link time.
KELMO_TEST(FormBuilderTest)
#include "tst_form_builder.moc"
