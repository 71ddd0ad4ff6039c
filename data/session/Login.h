#pragma once

#include "data/engine/Database.h"
#include "data/engine/DbError.h"

#include <QString>
#include <memory>

class IniFile;
class Connections;
struct Workspace;

// The credentials were refused: a wrong name or password, an unknown user, an account that may not log
// in. Only these count towards the failed attempts; any other failure (a server that is not running, a
// database file that cannot be read) keeps its own cause.
class LoginRefused : public DbError
{
public:
    explicit LoginRefused(const QString &text) : DbError(text) {}
};

struct LoginRequest
{
    bool osAccount = false; // "我是系统管理员": the operating-system account instead of name and password
    QString user;
    QString password;
};

// How one engine proves a login and opens the main connection.
class LoginBackend
{
public:
    virtual ~LoginBackend() = default;
    // Proves the credentials on a connection of its own; returns the database user name ("dbo" for the
    // administrator). Throws LoginRefused when the credentials are refused, DbError with the cause when the
    // database cannot be reached.
    virtual QString probe(const LoginRequest &request) = 0;
    // Opens the main connection of `dc` for the proven login and runs the after-connect step.
    virtual void openMain(Connections &dc, const LoginRequest &request, const QString &currentUser) = 0;
    // Writes the change log's entry of credentials refused, where the engine lets a refused login write
    // (the embedded file); a server keeps its own record of refused logins.
    virtual void logRefusal(const LoginRequest &) {}
};

// The embedded database: logins live in sysLogin; the owner of the data folder is the administrator.
class EmbeddedLoginBackend final : public LoginBackend
{
public:
    explicit EmbeddedLoginBackend(QString databaseFile) : m_file(std::move(databaseFile)) {}
    QString probe(const LoginRequest &request) override;
    void openMain(Connections &dc, const LoginRequest &request, const QString &currentUser) override;
    void logRefusal(const LoginRequest &request) override;

private:
    QString m_file;
};

// A PostgreSQL server: logins are the server's roles; a superuser or the database owner is the
// administrator, every other user is switched to the application role after connecting.
class ServerLoginBackend final : public LoginBackend
{
public:
    // `server`: engine, host, port, database (and options) of the application database.
    explicit ServerLoginBackend(ConnectionSpec server) : m_server(std::move(server)) {}
    QString probe(const LoginRequest &request) override;
    void openMain(Connections &dc, const LoginRequest &request, const QString &currentUser) override;

private:
    ConnectionSpec params(const LoginRequest &request) const;
    ConnectionSpec m_server;
};

// The login dialog's rules without its widgets: the attempt, the failure count and `User ID`.
class LoginSession
{
public:
    // A successful attempt fills `ws.login` and opens `ws.dc.mainDb`.
    LoginSession(LoginBackend &backend, Workspace &ws, IniFile &ini);

    enum class Result { Success, Failed, GiveUp };
    struct Outcome
    {
        Result result;
        QString status; // the status panel's text after the attempt
        QString notice; // after a login: what the user must know although it went through
    };

    QString initialUserName() const;
    Outcome attempt(const LoginRequest &request);
    int failures() const { return m_failures; }

    static constexpr int maxFailures = 3; // the fourth failure ends the run

private:
    LoginBackend &m_backend;
    Workspace &m_ws;
    IniFile &m_ini;
    int m_failures = 0;
};
