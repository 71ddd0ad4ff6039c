#include "station/Api.h"

#include "production/PieceWork.h"
#include "station/Json.h"
#include "station/Server.h"
#include "station/Sessions.h"
#include "station/core/Station.h"
#include "data/engine/ErrorText.h"

#include <QFile>
#include <httplib.h>
#include <variant>

namespace station {

namespace {

QString s(const char *utf8) { return QString::fromUtf8(utf8); }

// What a route needs before its handler runs.
enum class Needs {
    Nothing,
    Session,        // a logged-in phone's cookie (401 otherwise)
    SessionAndCsrf, // and, for a write, the session's CSRF token (403 otherwise)
    BoardToken,     // the board link's token (403 otherwise)
};

// A file of the pages, with its content type.
struct Page
{
    const char *file;
    const char *type;
};
using Json = QByteArray (Api::*)(Call &);
using Stream = void (Api::*)(Call &);

const char *const html = "text/html; charset=utf-8";

} // namespace

struct Route
{
    enum Method { Get, Post } method;
    const char *path; // a pattern where it holds groups
    Needs needs;
    std::variant<Page, Json, Stream> answer;
};

namespace {

const Route routes[] = {
    {Route::Get, "/", Needs::Nothing, Page{"index.html", html}},
    {Route::Get, "/app.js", Needs::Nothing, Page{"app.js", "text/javascript; charset=utf-8"}},
    {Route::Get, "/board.js", Needs::Nothing, Page{"board.js", "text/javascript; charset=utf-8"}},
    {Route::Get, "/style.css", Needs::Nothing, Page{"style.css", "text/css; charset=utf-8"}},
    {Route::Get, "/openapi.yaml", Needs::Nothing, Page{"openapi.yaml", "application/yaml; charset=utf-8"}},
    {Route::Get, "/board", Needs::BoardToken, Page{"board.html", html}},

    {Route::Post, "/api/v1/login", Needs::Nothing, &Api::login},
    {Route::Post, "/api/v1/logout", Needs::SessionAndCsrf, &Api::logout},
    {Route::Get, "/api/v1/me", Needs::Session, &Api::me},
    {Route::Post, "/api/v1/scans", Needs::SessionAndCsrf, &Api::scan},
    {Route::Get, "/api/v1/today", Needs::Session, &Api::today},
    {Route::Get, "/api/v1/month", Needs::Session, &Api::month},
    // One of the worker's own scans, by day and ticket.
    {Route::Get, R"(/api/v1/records/(\d{4}-\d{2}-\d{2})/([0-9]{10}))", Needs::Session, &Api::record},
    {Route::Get, "/api/v1/board", Needs::BoardToken, &Api::board},
    {Route::Get, "/api/v1/board/events", Needs::BoardToken, Stream(&Api::boardEvents)},
};

// Runs a JSON handler and answers with what it returns, or with its refusal: the status the handler chose
// (a refusal otherwise 422), and the write path's own words for a database error.
void respond(Call &call, const std::function<QByteArray()> &handler)
{
    QByteArray out;
    try {
        out = handler();
    } catch (const SignedOut &e) {
        call.status = 401;
        out = errorJson(e.text());
    } catch (const Refusal &e) {
        call.status = call.status == 200 ? 422 : call.status;
        out = errorJson(e.text());
    } catch (const piecework::Refusal &e) {
        call.status = 409;
        out = errorJson(e.text());
    } catch (const DbError &e) {
        // Refused, changed meanwhile, not done (connection lost), or done or not unknown (lost while
        // committing, or stored on a primary whose standby did not confirm receiving it in time), which
        // the page shows as it stands and never as recorded. A phone shows our words
        // only: the engine's own lines (English) are for the office's logs.
        const QString text = errortext::splitEngineText(e.text()).text;
        out = errorJson(text);
        switch (e.kind()) {
        case DbError::Kind::Refused:
            // A full disk is the station's trouble, not the request's: try again later.
            if (text.contains(s("磁盘空间已满"))) {
                call.status = 503;
                call.res.set_header("Retry-After", "30");
            } else {
                call.status = 422;
            }
            break;
        case DbError::Kind::Conflict:
            call.status = 409;
            break;
        case DbError::Kind::ConnectionLost:
            // Not done; the station connects again at the next request (to the new primary after a
            // failover): the phone sends it again shortly.
            call.status = 503;
            call.res.set_header("Retry-After", "2");
            break;
        case DbError::Kind::OutcomeUnknown:
            // The desks' words send the clerk to reopen his window; the worker looks at his list instead.
            call.status = 503;
            out = compact({{QStringLiteral("error"), s("服务器没能确认，不知道刚才的工票录入了没有。请不要马上重扫："
                                                        "过一会儿在“今天”的列表里查看，没有再扫。")},
                           {QStringLiteral("outcome"), QStringLiteral("unknown")}});
            break;
        }
    } catch (const std::exception &) {
        call.status = 500;
        out = errorJson(s("服务出错，本次没有记录。"));
    }
    sendJson(call.res, call.status, out);
}

} // namespace

void Api::serve(httplib::Server &server)
{
    for (const Route &route : routes) {
        const auto handler = [this, &route](const httplib::Request &req, httplib::Response &res) { answer(route, req, res); };
        if (route.method == Route::Get)
            server.Get(route.path, handler);
        else
            server.Post(route.path, handler);
    }
}

void Api::answer(const Route &route, const httplib::Request &req, httplib::Response &res)
{
    if (route.needs == Needs::BoardToken && !boardTokenOk(req)) {
        // Refused in the words of what was asked: a page for the board's page, JSON for the API.
        if (std::holds_alternative<Page>(route.answer)) {
            res.status = 403;
            res.set_content(s("<!doctype html><meta charset=utf-8><title>看板</title><p>看板链接不对，请向办公室要新的链接。</p>").toStdString(), html);
        } else {
            sendJson(res, 403, errorJson(s("看板链接不对。")));
        }
        return;
    }
    Call call{req, res, nullptr, 200};
    if (const Page *p = std::get_if<Page>(&route.answer)) {
        page(p->file, p->type, res);
    } else if (const Stream *stream = std::get_if<Stream>(&route.answer)) {
        (this->*(*stream))(call);
    } else {
        const Json handler = std::get<Json>(route.answer);
        respond(call, [&] {
            if (route.needs == Needs::Session || route.needs == Needs::SessionAndCsrf) {
                call.session = m_sessions.find(req);
                if (!call.session) {
                    call.status = 401;
                    throw Refusal(s("请先登录。"));
                }
                if (route.needs == Needs::SessionAndCsrf && !Sessions::csrfOk(req, *call.session)) {
                    call.status = 403;
                    throw Refusal(s("请求缺少有效的验证码，请刷新页面。"));
                }
            }
            return (this->*handler)(call);
        });
    }
}

bool Api::boardTokenOk(const httplib::Request &req) const
{
    return sameSecret(QByteArray::fromStdString(req.get_param_value("token")), m_pages.boardToken.toUtf8());
}

// The pages: built into the program, or read from a folder (for someone changing them).
void Api::page(const char *file, const char *type, httplib::Response &res) const
{
    QFile f(m_pages.dir.isEmpty() ? QStringLiteral(":/station/") + QLatin1String(file) : m_pages.dir + QLatin1Char('/') + QLatin1String(file));
    const QByteArray content = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    if (content.isEmpty()) {
        res.status = 404;
        return;
    }
    res.set_content(content.toStdString(), type);
}

} // namespace station
