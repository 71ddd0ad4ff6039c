#pragma once

#include "data/engine/Database.h"
#include "data/engine/DbError.h"
#include "data/rules/Gbk.h"
#include "data/export/ResultTable.h"
#include "data/session/Session.h"

#include <optional>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>


// Piece work: returned tickets scanned per worker and day, and work on steps without tickets entered by
// hand; the day's lists with their totals row; what keeps a bundle or routing step with piece work.
namespace piecework {

// Recording and deleting piece work: right type 0 and the administrator.
bool mayRecord(const CurrentLogin &login);
// Only the administrator changes the price factor.
bool mayChangeRate(const CurrentLogin &login);

// What the clerk did wrong or what cannot be recorded; the text is the message to show, nothing was
// written. `keepInput`: the typed text stays in its edit (a refusal of the database kind), otherwise the
// edit is emptied.
struct Refusal : DbError
{
    Refusal(const QString &text, bool keep) : DbError(text), keepInput(keep) {}
    bool keepInput;
};

// The padded pickers (data/rules/Pickers.h): the worker (department 20 bytes, group 10, name 20) of every worker
// with a department; the unfinished orders (order code 20, style 20); an order's steps without tickets (step
// number 4, process name). Each item keeps the row's id (staffID, makeID, PorderID).
QList<PaddedItem> staffItems(const Db &db);
QList<PaddedItem> orderItems(const Db &db);
QList<PaddedItem> handStepItems(const Db &db, int makeId);
// The worker's name read back from a worker item, the order code from an order item, the step number from
// a step item, by their bytes.
QString staffNameOf(const QString &itemText);
QString orderCodeOf(const QString &itemText);
int stepNumberOf(const QString &itemText);

// A factor text as the administrator typed it; refused (Refusal keeping the text) unless it is a number
// greater than 0.
double parseRate(const QString &text);

// What is far outside the usual for a record: stored only once the clerk has confirmed it (what cannot be,
// a factor or pieces of 0 or less, is refused by record()). Each with the sentence that says it.
struct Unusual
{
    enum class Kind { Rate, Day, Pieces };
    Kind kind;
    QString text;
};
// A factor outside 0.5 to 3, a day more than a week after `today`.
QList<Unusual> unusualDayAndRate(const QDate &day, double rate, const QDate &today);
// The same for a factor as typed: nothing to ask of a text that is no factor (record() refuses it).
QList<Unusual> unusualDayAndRate(const QDate &day, const QString &rateText, const QDate &today);
// The question that asks whether to store such a record anyway.
QString unusualQuestion(const QList<Unusual> &unusual);

// What the scan and hand desks share: the login whose right every write checks, the worker's list of a day
// with its totals row, which of its columns no one is shown, and the deletion of one record. A desk's
// statements are prepared once for the life of its form.
class Desk
{
public:
    virtual ~Desk();

    // The worker's records of the day and the totals row (step and the other numbers 0, the sums, the
    // average price, factor 1; quantity, price and amount empty when there is nothing to divide).
    ResultTable list(int staffId, const QDate &day);
    // Whether the list reads who entered each record (its column `enteredBy`; empty otherwise): the station's
    // lists and a desk showing the column do, the desk's list after each scan does not need to.
    void setListsWho(bool listsWho) { m_listsWho = listsWho; }
    // The columns of the list that key a record but are shown neither in the window nor in an export.
    const QStringList &hiddenColumns() const { return m_shape.hidden; }
    // Deletes one record of the worker and day by what keys it beside its step (the bundle of a scan, the
    // order of a hand entry), and logs it, whole, with the pay it took away; nothing when there is none.
    void remove(int staffId, const QDate &day, int key, int porderId);
    // Deletes the record that row `row` of this desk's `list` stands for; nothing for the totals row.
    void removeRow(int staffId, const QDate &day, const ResultTable &list, int row);

protected:
    // The statements and the list of a kind of record. `exists` and `remove` bind the day, the worker, the
    // key and the step, in this order; `list` binds the worker and the day.
    struct Shape
    {
        QString insert, exists, list, remove;
        QList<ResultColumn> columns;
        QString qtyColumn;          // summed in the totals row, with money
        QStringList zeroColumns;    // shown as 0 in the totals row
        QString keyColumn;          // the record's key beside PorderID
        QStringList hidden;
        QString kind;               // "scan" or "hand": the change log's name of the record
        QString who;                // the list's expression of who entered each record, read when asked
    };
    Desk(const Session &session, Shape shape);

    void requireRecording() const;
    // Refused (keeping the input) unless the login may give a factor other than 1.
    void requireRate(double rate) const;
    // Runs the insert with `values`. A refusal of the database for a record that is there already for the
    // worker, day, key and step of `key` is told by `twice()`; any other error as it is.
    int insert(const QVariantList &values, const QVariantList &key, const std::function<QString()> &twice);
    QString staffName(int staffId) const;

    Db m_db;
    CurrentLogin m_login;

private:
    Shape m_shape;
    Statement m_insert, m_exists, m_list, m_delete;
    std::optional<Statement> m_listWho; // prepared when first asked
    bool m_listsWho = false;
};

// The scanning of one form; its list shows every column, the key beside the step is the bundle (bindID).
class ScanDesk : public Desk
{
public:
    // The desk of `session`'s login: every record and deletion checks its right first.
    explicit ScanDesk(const Session &session);
    ~ScanDesk() override;

    // Records the scanned `text` for the worker and day, checked in this order: the login's right to record
    // (and to change the factor, when it is not 1), a ticket number ("无此工票！"),
    // a worker chosen ("没有指定员工！"), a ticket of an unfinished order whose step prints tickets
    // ("无此工票！", looked up by its bundle and step at this moment), a factor that is a number, not
    // recorded yet for this worker and day. Throws Refusal, or DbError from the database. The record keeps
    // who entered it (`enteredBy`, else the login), when, and from which front end.
    void record(int staffId, const QDate &day, const QString &text, const QString &rateText, const QString &enteredBy = {});

private:
    Statement m_ticket;
};

// Hand entry of one form, likewise; its list has the hidden column makeID, the key beside the step.
class HandDesk : public Desk
{
public:
    explicit HandDesk(const Session &session);
    ~HandDesk() override;

    // Checked in this order: worker, order and step chosen ("员工、制单、工序三项，必须全部选定才能录入！"), a
    // whole number of at least 1 ("非法的正整数，不能接受！"), a factor that is a number, the step still
    // there, not recorded yet for this worker, day, order and step.
    void record(int staffId, const QDate &day, int makeId, int porderId, const QString &qtyText,
                const QString &rateText);
    // What of such an entry is far outside the usual: the day and the factor (unusualDayAndRate), and
    // pieces that take the step's recorded pieces of the order (every worker, every day) beyond the
    // order's pieces. Nothing for an entry record() refuses anyway.
    QList<Unusual> unusual(const QDate &day, int makeId, int porderId, const QString &qtyText, const QString &rateText,
                           const QDate &today);

private:
    Statement m_step;
};

// How many scans use a bundle, and how many records of either kind a routing step.
int scansOfBundle(const Db &db, int bindId);
int workOfStep(const Db &db, int makeId, int porderId);
// Refuses (Refusal) deleting a bundle or routing step that piece work uses, naming how many records.
void checkBundleDeletable(const Db &db, int bindId);
void checkStepDeletable(const Db &db, int makeId, int porderId);

// The piece-work views as they stand, every row, ordered by day, worker and record, their columns named as
// the views name them: "vwList" or "vwListHand" (in any letter case; DbError for another name).
const QStringList &pieceViews();
ResultTable viewTable(const Db &db, const QString &view);

QString scanHelpText();
QString handHelpText();

} // namespace piecework
