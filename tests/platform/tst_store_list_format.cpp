#include "platform/json_values.h"
#include "platform/store_list_format.h"
#include "support/test_registry.h"

#include <QTest>

// The store file written by a fold: the values with the list's new text in place of its old
// one, byte for byte what encoding the values so changed gives (the file reads as before).
class StoreListFormatTest : public QObject {
    Q_OBJECT

private slots:
    void encodesAsTheChangedValues_data()
    {
        QTest::addColumn<QString>("values");
        QTest::addColumn<QString>("items");
        QTest::newRow("list in the middle") << "{\"a\":\"x\",\"q\":\"[1]\",\"#list_epoch\":3,\"b\":[1,2]}"
                                            << "[{\"n\":700.0},\"\u00e9 \\\"\\n\"]";
        QTest::newRow("list first") << "{\"q\":\"[]\",\"#list_epoch\":1}" << "[1,2,3]";
        QTest::newRow("no list yet") << "{\"a\":\"x\",\"#list_epoch\":0}"
                                     << "[{\"file_base64\":null,\"#file\":{\"field\":\"file_base64\",\"size\":3}}]";
        QTest::newRow("empty list") << "{\"q\":null,\"#list_epoch\":7}" << "[]";
    }
    void encodesAsTheChangedValues()
    {
        QFETCH(QString, values);
        QFETCH(QString, items);
        const Json v = Json::parse(values.toStdString());
        const Json list = Json::parse(items.toStdString());
        Json changed = v;
        changed["q"] = list.dump(-1, ' ', false, Json::error_handler_t::replace);
        std::string text;
        QCOMPARE(store_list::encodeWithList(v, "q", list, text), json::dumpUtf8(changed));
        QCOMPARE(text, changed["q"].get<std::string>());
    }
};
KELMO_TEST(StoreListFormatTest)

#include "tst_store_list_format.moc"
