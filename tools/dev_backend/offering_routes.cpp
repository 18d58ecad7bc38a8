// The offering form's scripts for the development back-end: pata_matawi.php lists sample
// branches (as objects with jina_tawi, the way the server lists them), and hifadhi_sadaka.php
// keeps each posted collection in memory, refusing one that lacks a field.
#include "dev_data.h"
#include "support/fake_server.h"

#include <QDate>
#include <QDateTime>
#include <memory>

void registerOfferingRoutes(FakeServer& server, DevData&)
{
    server.route(QStringLiteral("pata_matawi.php"), [](const RecordedRequest&) {
        Json rows = Json::array();
        qint64 id = 1;
        for (const char* name : {"Nyibuko", "Mwanjelwa", "Iyunga", "Uyole", "Mbalizi", "Ilomba", "Sae", "Kabwe"})
            rows.push_back(Json{{"id", id++}, {"jina_tawi", name}});
        return FakeReply::json(Json{{"success", true}, {"data", rows}});
    });

    // Each server keeps its own collections, as it keeps its own copy of every other sample.
    auto collections = std::make_shared<Json>(Json::array());
    server.route(QStringLiteral("hifadhi_sadaka.php"), [collections](const RecordedRequest& request) {
        if (request.method != "POST")
            return FakeReply::json({{"success", false}, {"message", "Tumia POST"}}, 405);
        const QUrlQuery form = request.form();
        Json row = Json::object();
        for (const char* key : {"tawi", "huduma", "tarehe", "kiasi"}) {
            const QString value = form.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
            if (value.trimmed().isEmpty())
                return FakeReply::json({{"success", false}, {"message", QStringLiteral("Sehemu '%1' haijajazwa").arg(QLatin1String(key)).toStdString()}});
            row[key] = value.toStdString();
        }
        if (!QDate::fromString(json::text(row["tarehe"]), QStringLiteral("yyyy-MM-dd")).isValid())
            return FakeReply::json({{"success", false}, {"message", "Tarehe si sahihi"}});
        row["id"] = qint64(collections->size() + 1);
        row["created_at"] = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
        collections->push_back(row);
        return FakeReply::json({{"success", true}, {"message", "Sadaka imehifadhiwa"}});
    });
}
