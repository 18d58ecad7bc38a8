// The asset entry scripts for the development back-end: add_mali_tawi.php,
// add_mali_kanda_ndogo.php, add_mali_kanda.php and add_mali.php take the multipart entry of
// their level and keep it in the dev data as the asset list scripts return records (every field
// as sent, the item lists also as arrays, the server's id and created_at, and the document as a
// link the back-end serves), and the per-level list scripts count and list what was kept. A
// refused entry (no mode fields at all, or not a multipart POST) is answered with success false.
#include "dev_data.h"
#include "support/fake_server.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

struct AssetScript {
    const char* add;
    const char* list;
    const char* level;
};

constexpr AssetScript kAssetScripts[] = {
    {"add_mali_tawi.php", "get_mali_tawi.php", "TAWI"},
    {"add_mali_kanda_ndogo.php", "get_mali_kanda_ndogo.php", "KANDA NDOGO"},
    {"add_mali_kanda.php", "get_mali_kanda.php", "KANDA"},
    {"add_mali.php", "get_mali_kitaifa.php", "KITAIFA"},
};

// A stored file name of our own: the record's id and the sent name's safe characters only.
QString storedFileName(qint64 id, const QString& sent)
{
    QString name = sent;
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        name.prepend(QStringLiteral("hati"));
    return QStringLiteral("mali_%1_%2").arg(id).arg(name);
}

} // namespace

void registerAssetRoutes(FakeServer& server, DevData& data)
{
    FakeServer* host = &server;
    for (const AssetScript& script : kAssetScripts) {
        const std::string level = script.level;
        server.route(QString::fromLatin1(script.add), [&data, host, level](const RecordedRequest& request) {
            if (request.method != "POST" || !request.header("Content-Type").startsWith("multipart/form-data"))
                return FakeReply::json({{"success", false}, {"message", "Tuma fomu ya multipart kwa POST"}}, 400);
            Json record = Json::object();
            const qint64 id = data.nextAssetId++;
            record["id"] = id;
            std::optional<RecordedRequest::Part> document;
            for (const RecordedRequest::Part& part : request.multipart()) {
                if (part.fileName) {
                    if (part.name == QLatin1String("document"))
                        document = part;
                    continue;
                }
                record[part.name.toStdString()] = std::string(part.data.constData(), size_t(part.data.size()));
            }
            if (!json::has(record, "inatambulika") || !json::has(record, "ulinzi"))
                return FakeReply::json({{"success", false}, {"message", "Taarifa za mali hazijakamilika"}});
            // The item lists as arrays beside their JSON text.
            for (const char* list : {"mali_zisizohamishika", "mali_hamishika", "mifugo"}) {
                const std::string textKey = std::string(list) + "_json";
                if (!json::has(record, textKey.c_str()))
                    continue;
                const std::optional<Json> items = json::tryParse(json::text(record[textKey]));
                if (!items || !items->is_array())
                    return FakeReply::json({{"success", false}, {"message", "Orodha ya " + std::string(list) + " si JSON sahihi"}});
                record[list] = *items;
            }
            if (document) {
                const QString stored = storedFileName(id, document->fileName.value_or(QString()));
                const QByteArray bytes = document->data;
                host->route(stored, [bytes](const RecordedRequest&) {
                    return FakeReply::text(bytes, 200, "application/octet-stream");
                });
                record["document_name"] = document->fileName.value_or(QString()).toStdString();
                if (level == "KITAIFA")
                    record["attachment"] = stored.toStdString();
                else
                    record["document_path"] = ("uploads/" + stored).toStdString();
            }
            record["created_at"] = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
            record["level"] = level;
            data.assets[level].push_back(std::move(record));
            return FakeReply::json({{"success", true}, {"message", "Taarifa za mali zimehifadhiwa"}, {"id", id}});
        });

        // The count the dashboard asks for, and the records themselves.
        server.route(QString::fromLatin1(script.list), [&data, level](const RecordedRequest& request) {
            const Json& rows = json::has(data.assets, level.c_str()) ? data.assets[level] : Json::array();
            const qint64 count = rows.is_array() ? qint64(rows.size()) : 0;
            if (request.query.queryItemValue(QStringLiteral("count_only")) == QLatin1String("1"))
                return FakeReply::json(Json{{"success", true}, {"count", count}});
            return FakeReply::json(Json{{"success", true}, {"data", rows.is_array() ? rows : Json::array()}});
        });
    }
}
