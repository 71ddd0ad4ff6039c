/*
 * Turns a refused SQL statement into something a clerk can read. classify sorts a QSqlError into a
 * Class: on PostgreSQL by its SQLSTATE code alone, on SQLite by the primary part of its numeric
 * code and then by the message's opening words. userText puts a Chinese sentence for that class
 * above the engine's own text, naming the fields through the caption function that
 * setFieldCaptions stores in a file-wide pointer; until it is set, messages fall back to wording
 * with no field names. splitEngineText separates the clerk's lines from the engine's lines for a
 * message box, and isCredentialRefusal tests a login refusal's text.
 */
#include "data/engine/ErrorText.h"

#include <algorithm>

#include <QRegularExpression>

namespace errortext {

namespace {

// Prefers the driver's database text and falls back to the general text; the result is empty only
// when both are blank.
QString engineText(const QSqlError &e)
{
    QString text = e.databaseText().trimmed();
    if (text.isEmpty())
        text = e.text().trimmed();
    return text;
}

// Stays null until setFieldCaptions is called; while it is null, every caption lookup yields an
// empty string, so messages use their field-less wording.
FieldCaption captionOf = nullptr;

// What a user calls the columns, joined; columns a user never sees (an order's number under its quantity
// rows) have no caption and are left out. Empty when none has one.
QString captionsOf(const QString &table, const QStringList &columns)
{
    QStringList names;
    for (const QString &column : columns) {
        // The column is trimmed because the PostgreSQL key list is split on a bare comma, so
        // "makeid, colorid" gives "makeid" and " colorid".
        const QString caption = captionOf ? captionOf(table, column.trimmed()) : QString();
        if (!caption.isEmpty())
            names << QStringLiteral("“%1”").arg(caption);
    }
    return names.join(QStringLiteral("、"));
}

// The fields a constraint message names, as a user calls them; empty when it names none. Both engines
// give the same words (the server's message also quotes the values, which are often numbers of rows a user
// never sees: they stay out).
QString fieldOf(const QString &text)
{
    // SQLite: "UNIQUE constraint failed: objMakeQty.MakeID, objMakeQty.ColorID, objMakeQty.SizeID"
    static const QRegularExpression sqlite(QStringLiteral("constraint failed: ((\\w+)\\.\\w+(, \\w+\\.\\w+)*)"));
    // The table is taken from the first pair only. "objMakeQty.MakeID, objMakeQty.ColorID" gives
    // table "objMakeQty" and columns "MakeID" and "ColorID", because section 1 is the part after
    // the dot.
    if (const auto m = sqlite.match(text); m.hasMatch()) {
        QStringList columns;
        for (const QString &pair : m.captured(1).split(QStringLiteral(", ")))
            columns << pair.section(QLatin1Char('.'), 1);
        return captionsOf(m.captured(2), columns);
    }
    // PostgreSQL: "Key (makeid, colorid)=(1, 2) already exists." under "unique constraint "objmakeqty_…""
    static const QRegularExpression key(QStringLiteral("Key \\(([\\w, ]+)\\)=\\(.*\\) already exists"));
    static const QRegularExpression constraint(QStringLiteral("unique constraint \"(\\w+)\""));
    // PostgreSQL reports no table here, so the constraint name is passed in the table's place. If
    // no constraint name is found, the lookup gets an empty name.
    if (const auto m = key.match(text); m.hasMatch())
        return captionsOf(constraint.match(text).captured(1), m.captured(1).split(QLatin1Char(',')));
    // PostgreSQL: "null value in column "x" of relation "t""
    static const QRegularExpression notNull(QStringLiteral("column \"(\\w+)\" of relation \"(\\w+)\""));
    if (const auto m = notNull.match(text); m.hasMatch())
        return captionsOf(m.captured(2), {m.captured(1)});
    return {};
}

} // namespace

// Each call replaces the previous function. Passing nullptr turns the field names off again.
void setFieldCaptions(FieldCaption captions)
{
    captionOf = captions;
}

Class classify(const QSqlError &error, Dialect::Engine engine)
{
    const QString code = error.nativeErrorCode();
    const QString text = engineText(error);
    // Only the code decides on PostgreSQL. The text is read only on the SQLite path, and an
    // unlisted code there is Other.
    if (engine == Dialect::Engine::Postgres) {
        if (code == QLatin1String("23505"))
            return Class::Duplicate;
        if (code == QLatin1String("23502"))
            return Class::MissingValue;
        if (code == QLatin1String("23514"))
            return Class::Check;
        if (code == QLatin1String("22003"))
            return Class::OutOfRange;
        if (code == QLatin1String("55P03") || code == QLatin1String("40P01") || code == QLatin1String("40001") ||
            code == QLatin1String("57014"))
            return Class::Busy;
        if (code == QLatin1String("53100"))
            return Class::DiskFull;
        if (code == QLatin1String("25006"))
            return Class::ReadOnly;
        if (code == QLatin1String("42P01") || code == QLatin1String("3D000"))
            return Class::NotOurDatabase;
        if (code == QLatin1String("58030"))
            return Class::Io;
        return Class::Other;
    }
    bool ok = false;
    const int extended = code.toInt(&ok);
    // SQLite extended codes keep the primary code in their low byte, so 517 & 0xff gives 5, which
    // is Busy. A code that is not a number becomes -1 and falls through to the text checks.
    const int primary = ok ? extended & 0xff : -1;
    switch (primary) {
    case 5: // SQLITE_BUSY
    case 6: // SQLITE_LOCKED
        return Class::Busy;
    case 8: // SQLITE_READONLY
        return Class::ReadOnly;
    case 10: // SQLITE_IOERR
        return Class::Io;
    case 11: // SQLITE_CORRUPT
    case 26: // SQLITE_NOTADB
        return Class::NotOurDatabase;
    case 13: // SQLITE_FULL
        return Class::DiskFull;
    default:
        break;
    }
    // Constraint failures carry their kind in the text whether or not extended codes are on.
    if (text.startsWith(QLatin1String("UNIQUE constraint failed")))
        return Class::Duplicate;
    if (text.startsWith(QLatin1String("NOT NULL constraint failed")))
        return Class::MissingValue;
    if (text.startsWith(QLatin1String("CHECK constraint failed")))
        return Class::Check;
    if (text.startsWith(QLatin1String("no such table")))
        return Class::NotOurDatabase;
    // This uses contains rather than startsWith, so the phrase may appear anywhere in the text.
    if (text.contains(QLatin1String("database is locked")))
        return Class::Busy;
    return Class::Other;
}

QString userText(const QSqlError &error, Dialect::Engine engine, const QString &file)
{
    const QString text = engineText(error);
    const QString field = fieldOf(text);
    const QString where = file.isEmpty() ? QStringLiteral("数据库") : QStringLiteral("数据库文件“%1”").arg(file);
    QString message;
    switch (classify(error, engine)) {
    // Other returns the engine text alone, with no sentence and no second line.
    case Class::Other:
        return text;
    case Class::Duplicate:
        // Captions are quoted and joined with "、", so two captioned columns read as “A”、“B” ahead
        // of the sentence.
        message = field.isEmpty() ? QStringLiteral("已有相同的记录，不能重复保存。请改用其他值。")
                                  : QStringLiteral("%1与已有的记录相同，不能重复保存。请改用其他值。").arg(field);
        break;
    case Class::MissingValue:
        message = field.isEmpty() ? QStringLiteral("有必须填写的内容没有填写，数据没有保存。")
                                  : QStringLiteral("%1必须填写，数据没有保存。").arg(field);
        break;
    case Class::Check:
        message = QStringLiteral("输入的值不符合要求，数据没有保存。请检查后重新输入。");
        break;
    case Class::OutOfRange:
        message = QStringLiteral("数值超出了允许的范围，数据没有保存。请输入较小的数值。");
        break;
    case Class::Busy:
        message = QStringLiteral("数据库正被其他用户或程序占用，刚才的操作没有完成。请稍候重试。");
        break;
    case Class::DiskFull:
        message = QStringLiteral("磁盘空间已满，数据没有保存。请腾出磁盘空间后重试。");
        break;
    case Class::ReadOnly:
        message = QStringLiteral("%1只能读取、不能写入，数据没有保存。请检查文件和文件夹的写入权限。").arg(where);
        break;
    case Class::NotOurDatabase:
        message = QStringLiteral("%1不是本系统的数据库，或已经损坏。请从备份恢复，或与系统管理员联系。").arg(where);
        break;
    case Class::Io:
        message = QStringLiteral("读写%1时出错（磁盘故障或空间不足），数据没有保存。请检查磁盘后重试。").arg(where);
        break;
    }
    // The engine text goes on its own line so that splitEngineText can move it into the details
    // part.
    return message + QLatin1Char('\n') + text;
}

SplitMessage splitEngineText(const QString &message)
{
    static const QStringList marks{QStringLiteral("ERROR:"), QStringLiteral("FATAL:"), QStringLiteral("DETAIL:"), QStringLiteral("HINT:"),
                                   QStringLiteral("constraint failed"), QStringLiteral("pg_restore:"), QStringLiteral("pg_dump:"),
                                   QStringLiteral("disk image is malformed"), QStringLiteral("connection to server"),
                                   QStringLiteral("QPSQL:"), QStringLiteral("QSQLITE:"), QStringLiteral("Unable to"),
                                   QStringLiteral("could not"), QStringLiteral("SQLSTATE"), QStringLiteral("duplicate key value")};
    SplitMessage out;
    QStringList text, details;
    for (const QString &line : message.split(QLatin1Char('\n'))) {
        // The first line always goes to text, even when it carries a mark, so a bare "ERROR: …"
        // message still has visible text. Marks on later lines send those lines to details.
        const bool engine = std::any_of(marks.begin(), marks.end(), [&](const QString &m) { return line.contains(m, Qt::CaseInsensitive); });
        (engine && !text.isEmpty() ? details : text) << line;
    }
    // Only trailing blank lines are dropped from the text; the details keep theirs.
    while (!text.isEmpty() && text.last().trimmed().isEmpty())
        text.removeLast();
    out.text = text.join(QLatin1Char('\n'));
    out.details = details.join(QLatin1Char('\n'));
    return out;
}

bool isCredentialRefusal(const QString &text)
{
    static const char *const refusals[] = {"authentication failed", "no password supplied", "pg_hba.conf", "password authentication",
                                           "is not permitted to log in"};
    for (const char *r : refusals)
        if (text.contains(QLatin1String(r), Qt::CaseInsensitive))
            return true;
    // A missing role counts only when both phrases appear, and unlike the list above this test is
    // case-sensitive.
    return text.contains(QLatin1String("role \"")) && text.contains(QLatin1String("does not exist"));
}

} // namespace errortext
