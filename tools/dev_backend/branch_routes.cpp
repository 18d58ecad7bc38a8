// The branch and delegate scripts of the development back-end: hifadhi_tawi.php keeps each
// posted branch with its certificate (a JSON body with cheti_base64, or a multipart body with
// a file part), pata_taarifa_za_tawi.php lists them with each certificate's address under
// uploads/, update_tawi_kanda.php sets a branch's zone, and sajili_wajumbe_mkutano.php and
// pata_wajumbe_mkutano.php keep and list the assembly delegates. Sample branches come with
// a PDF and a picture certificate generated here.
#include "dev_data.h"
#include "support/fake_server.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <memory>

namespace {

// Holds branches, their certificates and the assembly delegates in memory and serves the scripts
// that save, list and update them. registerBranchRoutes creates one BranchStore per server, seeds
// it, and shares it between the handlers, so what one script saves the next one lists. A posted
// certificate passes through saveBranch to serveFile, which gives it a route; the branch record
// keeps only the file name, and listBranches turns that name into a full address. Delegates are
// seeded from the sample branches, so the branches must exist first. Nothing is written to disk.
const QStringList kBranchZones{QStringLiteral("MBEYA"), QStringLiteral("KUSINI KATI"), QStringLiteral("RUKWA"),
                               QStringLiteral("MAGHARIBI"), QStringLiteral("KATI"), QStringLiteral("ZIWA"),
                               QStringLiteral("MASHARIKI"), QStringLiteral("KASKAZINI")};

// A certificate's bytes with the content type to send them under.
struct StoredFile {
    QByteArray bytes;
    QByteArray contentType;
};

// The state behind all the branch scripts of one server. Nothing in these handlers removes a
// branch or a delegate, and the numbering of delegates depends on that.
struct BranchStore {
    Json branches = Json::array();
    Json delegates = Json::array();
    // Numbers branches only, and goes up without reusing a value. The 23 samples take 1 to 23, so
    // the first posted branch gets 24.
    qint64 nextId = 1;
    // Certificates by their file name under uploads/.
    QHash<QString, StoredFile> files;
};

// A one-page PDF written out by hand (Helvetica is one of the standard fonts every reader has).
QByteArray branchSamplePdf(const QStringList& lines)
{
    // Draws a frame 40 points inside the 595 by 842 page and a coloured band that the white title
    // is then written over. PDF coordinates start at the bottom left, so a larger y is higher up.
    QByteArray content = "0.05 0.54 0.74 RG 6 w 40 40 515 762 re S\n0.05 0.54 0.74 rg 60 720 475 50 re f\n";
    content += "BT /F1 26 Tf 1 1 1 rg 80 735 Td (CHETI CHA TAWI) Tj ET\n";
    // Lines go down from 660 in steps of 34, so four lines stand at 660, 626, 592 and 558. The
    // sixteenth would stand at 150 and the next at 116, already below the signature rule at 120.
    int y = 660;
    for (const QString& line : lines) {
        QByteArray escaped = line.toLatin1();
        // The backslash must be escaped first; done last, it would double the backslashes just
        // added before the brackets. The text A (B) becomes A \(B\).
        escaped.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)");
        content += "BT /F1 16 Tf 0.1 0.1 0.1 rg 80 " + QByteArray::number(y) + " Td (" + escaped + ") Tj ET\n";
        y -= 34;
    }
    content += "0.22 0.56 0.24 RG 3 w 380 120 m 520 120 l S\nBT /F1 12 Tf 0.3 0.3 0.3 rg 400 100 Td (Katibu Mkuu) Tj ET\n";
    // An object's number is its place in this list plus one, and references such as "4 0 R" count
    // on it, so a new object belongs at the end. The stream length includes the line end that
    // closes the content, which is why none is added before endstream.
    const QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        // The offset must be taken before the object is appended, because the table points at the
        // object's first byte.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Ten digits padded with zeros and the fixed tail make entries of 20 bytes each, the width PDF
    // readers expect when they jump to an entry.
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// A picture certificate: a framed page with a seal and lines standing for the text (the
// back-end has no fonts, so it draws shapes only).
QByteArray samplePicture()
{
    QImage image(600, 420, QImage::Format_RGB32);
    image.fill(QColor(0xFB, 0xF7, 0xEC));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the rectangle's edge, so a width of 10 reaches 5 pixels outwards and
    // leaves a margin of 9 inside the image.
    p.setPen(QPen(QColor(0x0D, 0x8A, 0xBC), 10));
    p.drawRect(QRect(14, 14, 572, 392));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x0D, 0x8A, 0xBC));
    p.drawRect(QRect(60, 50, 480, 46));
    p.setBrush(QColor(0x60, 0x60, 0x60));
    // Five bars stand for lines of text, 36 pixels apart from 130 to 274, with widths alternating
    // between 300 and 220. The widest ends at x 380, clear of the seal that starts at 420.
    for (int i = 0; i < 5; ++i)
        p.drawRoundedRect(QRect(80, 130 + i * 36, 300 - (i % 2) * 80, 12), 6, 6);
    p.setBrush(QColor(0xC6, 0x28, 0x28));
    p.drawEllipse(QRect(420, 250, 110, 110));
    p.setBrush(QColor(0xFF, 0xD5, 0x4F));
    p.drawEllipse(QRect(445, 275, 60, 60));
    // The painter has to finish with the image before it is encoded.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file name to take it from.
    image.save(&buffer, "PNG");
    return bytes;
}

// Goes by the ending of the name alone, ignoring case, and does not look at the bytes. A name with
// no known ending, or an empty one, gives the general binary type.
QByteArray contentTypeOf(const QString& name)
{
    const QString lower = name.toLower();
    if (lower.endsWith(QLatin1String(".pdf")))
        return "application/pdf";
    if (lower.endsWith(QLatin1String(".png")))
        return "image/png";
    if (lower.endsWith(QLatin1String(".jpg")) || lower.endsWith(QLatin1String(".jpeg")))
        return "image/jpeg";
    return "application/octet-stream";
}

QString textOf(const Json& row, const char* key)
{
    return json::text(json::field(row, key));
}

// Keeps the file in the store and registers a fixed reply for it under its name. The reply has its
// own copy of the bytes, so a later change to store.files alone would not alter what is served.
void serveFile(FakeServer& server, BranchStore& store, const QString& name, StoredFile file)
{
    store.files.insert(name, file);
    FakeReply reply;
    reply.headers = {{"Content-Type", file.contentType}};
    reply.body = file.bytes;
    server.route(name, reply);
}

// Meant for a fresh store: a second call would add every branch and delegate again. The two
// certificate files are served under the same names that the table below puts in its last column.
void seedBranches(FakeServer& server, BranchStore& store)
{
    serveFile(server, store, QStringLiteral("cheti_sample.pdf"),
              {branchSamplePdf({QStringLiteral("Tawi: NYIBUKO"), QStringLiteral("Kanda: MBEYA"), QStringLiteral("Mkoa: MBEYA"),
                          QStringLiteral("Imesajiliwa: 12/03/2019")}),
               "application/pdf"});
    serveFile(server, store, QStringLiteral("cheti_sample.png"), {samplePicture(), "image/png"});

    // An empty kanda marks a branch with no zone yet, which gives updateZone something to fill in.
    // An empty cheti means there is no certificate.
    struct Sample {
        const char* name;
        const char* mkoa;
        const char* wilaya;
        const char* kanda;
        const char* kandaNdogo;
        const char* cheti;
    };
    const Sample samples[] = {
        {"NYIBUKO", "MBEYA", "Mbeya Jiji", "MBEYA", "IYUNGA", "cheti_sample.pdf"},
        {"MWANJELWA", "MBEYA", "Mbeya Jiji", "MBEYA", "MWANJELWA", "cheti_sample.png"},
        {"IYUNGA", "MBEYA", "Mbeya Jiji", "MBEYA", "IYUNGA", ""},
        {"UYOLE", "MBEYA", "Mbeya Jiji", "MBEYA", "UYOLE", "cheti_sample.pdf"},
        {"MBALIZI", "MBEYA", "Mbeya Vijijini", "", "", ""},
        {"ILOMBA", "MBEYA", "Mbeya Jiji", "", "", "cheti_sample.png"},
        {"SAE", "MBEYA", "Mbeya Jiji", "MBEYA", "SAE", ""},
        {"KABWE", "RUKWA", "Nkasi", "RUKWA", "KABWE", ""},
        {"SUMBAWANGA MJINI", "RUKWA", "Sumbawanga Manispaa", "RUKWA", "SUMBAWANGA", "cheti_sample.pdf"},
        {"KIGOMA UJIJI", "KIGOMA", "Kigoma Ujiji", "MAGHARIBI", "UJIJI", ""},
        {"KASULU", "KIGOMA", "Kasulu Mji", "MAGHARIBI", "KASULU", ""},
        {"DODOMA MAKULU", "DODOMA", "Dodoma Jiji", "KATI", "MAKULU", "cheti_sample.png"},
        {"KONDOA", "DODOMA", "Kondoa", "KATI", "KONDOA", ""},
        {"BUGANDO", "MWANZA", "Ilemela", "ZIWA", "BUGANDO", "cheti_sample.pdf"},
        {"NYAMAGANA", "MWANZA", "Nyamagana", "ZIWA", "NYAMAGANA", ""},
        {"SINZA", "DAR ES SALAAM", "Ubungo", "MASHARIKI", "SINZA", "cheti_sample.pdf"},
        {"MBAGALA", "DAR ES SALAAM", "Temeke", "MASHARIKI", "MBAGALA", ""},
        {"KIMARA", "DAR ES SALAAM", "Ubungo", "", "", ""},
        {"NJIRO", "ARUSHA", "Arusha Jiji", "KASKAZINI", "NJIRO", "cheti_sample.png"},
        {"MOSHI MJINI", "KILIMANJARO", "Moshi Manispaa", "KASKAZINI", "MOSHI", ""},
        {"IRINGA KIHESA", "IRINGA", "Iringa Manispaa", "KUSINI KATI", "KIHESA", "cheti_sample.pdf"},
        {"NJOMBE MJINI", "NJOMBE", "Njombe Mji", "KUSINI KATI", "NJOMBE", ""},
        {"SONGEA", "RUVUMA", "Songea Manispaa", "", "", ""},
    };
    const QStringList priests{QStringLiteral("YOHANA MWAKYUSA"), QStringLiteral("PETRO KIMARO"), QStringLiteral("DANIEL NGOWI")};
    int i = 0;
    for (const Sample& s : samples) {
        // The position decides who leads the branch. When i % 4 is 1 there are two priests, when
        // it is 3 a committee with the priest fields blank, and otherwise one priest. For i = 1
        // the names are entries 1 and 2 of the list and the numbers 0754100037 and 0765200041.
        const bool two = i % 4 == 1;
        // The id is stored as a number, while figures such as the year and the member count are
        // stored as text. created_at moves on one day per branch from a fixed start, so these
        // values are the same on every run.
        Json row{{"id", store.nextId++},
                 {"jina_tawi", s.name},
                 {"nchi", "TANZANIA"},
                 {"mkoa", s.mkoa},
                 {"wilaya", s.wilaya},
                 {"kata", QStringLiteral("KATA %1").arg(i + 1).toStdString()},
                 {"mtaa", QStringLiteral("MTAA WA %1").arg(QString::fromLatin1(s.name)).toStdString()},
                 {"alama_karibu", i % 2 ? "SOKONI" : "SHULE YA MSINGI"},
                 {"namba_kitalu", QString::number(10 + i).toStdString()},
                 {"namba_kiwanja", QString::number(200 + i * 3).toStdString()},
                 {"namba_nyumba", QString::number(i + 1).toStdString()},
                 {"mwaka_kuanza_faragha", QString::number(1995 + i).toStdString()},
                 {"umiliki_nyumba", i % 3 == 0 ? "Tunamiliki" : (i % 3 == 1 ? "Tumepanga" : "Kwa Mpendwa")},
                 {"wanajumuia_waliotubu", QString::number(12 + i * 7).toStdString()},
                 {"aina_msimamizi_faragha", two ? "INAONGOZWA NA MAKUHANI WAWILI" : (i % 4 == 3 ? "INAONGOZWA NA KAMATI" : "KUHANI")},
                 {"jina_kuhani", i % 4 == 3 ? "" : priests[i % 3].toStdString()},
                 {"namba_kuhani", i % 4 == 3 ? "" : QStringLiteral("0754%1").arg(100000 + i * 37).toStdString()},
                 {"jina_kuhani_wa_pili", two ? priests[(i + 1) % 3].toStdString() : ""},
                 {"namba_kuhani_wa_pili", two ? QStringLiteral("0765%1").arg(200000 + i * 41).toStdString() : ""},
                 {"kanda", s.kanda},
                 {"kanda_ndogo", s.kandaNdogo},
                 {"cheti_file", s.cheti},
                 {"created_at", QDateTime(QDate(2025, 3, 1).addDays(i), QTime(10, 0)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString()}};
        store.branches.push_back(row);
        ++i;
    }

    const char* roles[] = {"NABII", "KUHANI", "MTENDAKAZI", "KWAYA", "MWALIKWA", "MANABII WA KIPINDI CHA ASUBUHI"};
    const char* names[] = {"YOHANA PETRO MWAKYUSA", "NEEMA ASHA KIMARO", "DANIEL ELIA NGOWI", "SARA ESTA MASSAWE",
                           "MUSA TITO SHIRIMA", "GRACE HAWA LYIMO", "ISAYA BARAKA MREMA", "REHEMA LOISI TEMBA",
                           "SAMWELI JUMA SANGA", "FURAHA MARIAMU MOLLEL", "PETRO YOHANA KAAYA", "ESTA NEEMA MUNISI"};
    // Needs the branches in place, since the remainder is taken by their number. Steps of 5
    // through 23 branches pick 0, 5, 10, 15, 20, then 2, and so on, giving twelve different
    // branches across the zones.
    for (int d = 0; d < 12; ++d) {
        const Json& branch = store.branches[size_t((d * 5) % store.branches.size())];
        // A delegate from a branch without a zone, such as position 5, is given MBEYA. The ids 1
        // to 12 follow the same rule as registerDelegate, so the next delegate becomes 13.
        store.delegates.push_back(Json{{"id", d + 1},
                                       {"majina", names[d]},
                                       {"kanda", textOf(branch, "kanda").isEmpty() ? "MBEYA" : textOf(branch, "kanda").toStdString()},
                                       {"faragha", textOf(branch, "jina_tawi").toStdString()},
                                       {"nafasi", roles[d % 6]},
                                       {"created_at", "2026-11-20 09:00:00"}});
    }
}

// A file name safe to serve under uploads/: letters, digits, "-", "_" and "." only.
QString safeFileName(const QString& name)
{
    // Drops any folder part, with either kind of slash, and then replaces every other character by
    // an underscore. C:\scan\cheti (1).pdf becomes cheti__1_.pdf. The result is never empty,
    // though two different names can come out the same; saveBranch adds the id to keep them apart.
    QString base = name.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
    base.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    return base.isEmpty() ? QStringLiteral("cheti") : base;
}

// Brings both body forms to the same pair, a record and an optional certificate, and then runs the
// same checks on them. The store is touched only after the last check, so a refused request uses
// up no id and leaves no file behind.
FakeReply saveBranch(FakeServer& server, BranchStore& store, const RecordedRequest& request)
{
    if (request.method != "POST")
        return FakeReply::json({{"success", false}, {"message", "Tumia POST"}}, 405);
    Json record = Json::object();
    std::optional<StoredFile> certificate;
    QString certificateName;
    if (request.header("Content-Type").startsWith("multipart/form-data")) {
        for (const RecordedRequest::Part& part : request.multipart()) {
            // Any part with a file name is taken as the certificate, whatever the field is called,
            // and with several the last one wins.
            if (part.fileName) {
                certificate = StoredFile{part.data, contentTypeOf(*part.fileName)};
                certificateName = *part.fileName;
            } else {
                record[part.name.toStdString()] = QString::fromUtf8(part.data).toStdString();
            }
        }
    } else {
        record = request.json();
        if (!record.is_object())
            return FakeReply::json({{"success", false}, {"message", "Taarifa si JSON sahihi"}}, 400);
        const QString base64 = textOf(record, "cheti_base64");
        if (!base64.isEmpty()) {
            // Strict decoding refuses the text at the first invalid character, where the default
            // would skip it and return altered bytes. A text that starts with a data: prefix is
            // refused too, because of the colon.
            const auto decoded = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                return FakeReply::json({{"success", false}, {"message", "Cheti si Base64 sahihi"}});
            certificateName = textOf(record, "cheti_name");
            certificate = StoredFile{*decoded, contentTypeOf(certificateName)};
        }
        // The encoded file and its name must not stay in the record, or every listing would send
        // the certificate's text back.
        record.erase("cheti_base64");
        record.erase("cheti_name");
    }
    // Checked after both body forms have been read, so the same three fields are required either
    // way. The reply names the first one that is blank.
    for (const char* key : {"jina_tawi", "kanda", "wanajumuia_waliotubu"})
        if (textOf(record, key).trimmed().isEmpty())
            return FakeReply::json({{"success", false}, {"message", QStringLiteral("Sehemu '%1' haijajazwa").arg(QLatin1String(key)).toStdString()}});
    // Measures the decoded bytes, not the longer Base64 text. Exactly 2097152 bytes is still
    // accepted.
    if (certificate && certificate->bytes.size() > 2 * 1048576)
        return FakeReply::json({{"success", false}, {"message", "Cheti kinazidi MB 2"}});

    const qint64 id = store.nextId++;
    // Set after the posted fields are in, so an id or cheti_file sent by the client is
    // overwritten.
    record["id"] = id;
    record["cheti_file"] = "";
    if (certificate) {
        // The id in front makes the name unique even when two branches send the same file name:
        // branch 24 sending hati.pdf gets cheti_24_hati.pdf.
        const QString name = QStringLiteral("cheti_%1_%2").arg(id).arg(safeFileName(certificateName));
        serveFile(server, store, name, *certificate);
        record["cheti_file"] = name.toStdString();
    }
    record["created_at"] = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    store.branches.push_back(record);
    // Success is reported with a status text, while the refusals above use a success flag set to
    // false.
    return FakeReply::json({{"status", "success"}, {"message", "Taarifa za tawi zimehifadhiwa"}, {"id", id}});
}

// Works on copies of the records. The stored cheti_file is replaced by cheti_path, a full address
// built at the time of the request, or empty text when the branch has no certificate. Branches
// come in the order they were stored, oldest first.
FakeReply listBranches(const FakeServer& server, const BranchStore& store)
{
    Json rows = Json::array();
    for (const Json& branch : store.branches) {
        Json row = branch;
        const QString file = textOf(branch, "cheti_file");
        row.erase("cheti_file");
        row["cheti_path"] = file.isEmpty() ? "" : server.url(QStringLiteral("uploads/") + file).toStdString();
        rows.push_back(row);
    }
    return FakeReply::json(Json{{"success", true}, {"data", rows}});
}

// Checks the id, then the zone, then looks for the branch, so a wrong zone is reported even when
// the branch does not exist. The zone is trimmed and put in capitals before it is compared with
// kBranchZones, so " ziwa " is accepted as ZIWA.
FakeReply updateZone(BranchStore& store, const RecordedRequest& request)
{
    const Json body = request.json();
    const std::optional<qint64> id = json::strictWholeNumber(json::field(body, "id"));
    const QString zone = textOf(body, "kanda").trimmed().toUpper();
    if (!id)
        return FakeReply::json({{"success", false}, {"message", "ID ya tawi haipo"}});
    if (!kBranchZones.contains(zone))
        return FakeReply::json({{"success", false}, {"message", "Kanda si sahihi"}});
    for (Json& branch : store.branches) {
        // The fallback of -1 keeps a branch without a readable id from matching a request for id
        // 0.
        if (json::wholeNumber(json::field(branch, "id"), -1) == *id) {
            branch["kanda"] = zone.toStdString();
            // The sub-zone is replaced together with the zone, so a caller must send it again to
            // keep it.
            branch["kanda_ndogo"] = textOf(body, "kanda_ndogo").toStdString();
            return FakeReply::json({{"success", true}, {"message", "Kanda imesasishwa"}});
        }
    }
    return FakeReply::json({{"success", false}, {"message", "Tawi halipo"}});
}

// Copies only the four named fields into a new row, so anything else in the body is dropped,
// whereas saveBranch keeps extra fields. The zone and the role are not compared with any list;
// they only have to be filled in.
FakeReply registerDelegate(BranchStore& store, const RecordedRequest& request)
{
    const Json body = request.json();
    if (!body.is_object())
        return FakeReply::json({{"success", false}, {"message", "Taarifa si JSON sahihi"}}, 400);
    Json row = Json::object();
    for (const char* key : {"majina", "kanda", "faragha", "nafasi"}) {
        const QString value = textOf(body, key).trimmed();
        if (value.isEmpty())
            return FakeReply::json({{"success", false}, {"message", QStringLiteral("Sehemu '%1' haijajazwa").arg(QLatin1String(key)).toStdString()}});
        row[key] = value.toStdString();
    }
    // The number of rows plus one stays unique only because delegates are never removed.
    row["id"] = qint64(store.delegates.size() + 1);
    row["created_at"] = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    store.delegates.push_back(row);
    return FakeReply::json({{"success", true}, {"message", "Mjumbe amesajiliwa kikamilifu."}});
}

} // namespace

// The DevData parameter has no name because these scripts keep their data in a BranchStore of
// their own.
void registerBranchRoutes(FakeServer& server, DevData&)
{
    // Each server keeps its own branches and delegates; the screens use the primary's only.
    auto store = std::make_shared<BranchStore>();
    // Seeding comes before the routes, so the first request already finds the samples.
    seedBranches(server, *store);
    FakeServer* s = &server;
    // Each handler holds its own share of the store, which keeps it alive after this function
    // returns. The server is held by plain pointer and must stay alive as long as its handlers can
    // run.
    server.route(QStringLiteral("hifadhi_tawi.php"), [s, store](const RecordedRequest& r) { return saveBranch(*s, *store, r); });
    server.route(QStringLiteral("pata_taarifa_za_tawi.php"), [s, store](const RecordedRequest&) { return listBranches(*s, *store); });
    server.route(QStringLiteral("update_tawi_kanda.php"), [store](const RecordedRequest& r) { return updateZone(*store, r); });
    server.route(QStringLiteral("sajili_wajumbe_mkutano.php"), [store](const RecordedRequest& r) { return registerDelegate(*store, r); });
    server.route(QStringLiteral("pata_wajumbe_mkutano.php"), [store](const RecordedRequest&) {
        return FakeReply::json(Json{{"success", true}, {"data", store->delegates}});
    });
}
