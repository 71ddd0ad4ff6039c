#pragma once

#include <QString>
#include <stdexcept>

// The one error type of the logic layers. `text()` is what the user sees: a Chinese message of ours that
// says what happened and what to do, followed for a refused statement by the engine's own text on a line of
// its own (for the administrator).
class DbError : public std::runtime_error
{
public:
    enum class Kind {
        Refused,        // the engine or the data layer refused the work; nothing of it was written
        Conflict,       // the row was changed or deleted by another user since it was read
        ConnectionLost, // the connection broke before the work was done; it was not done
        OutcomeUnknown, // the connection broke while the work was being committed and could not be checked
    };

    explicit DbError(const QString &text, Kind kind = Kind::Refused)
        : std::runtime_error(text.toStdString()), m_text(text), m_kind(kind)
    {
    }
    QString text() const { return m_text; }
    Kind kind() const { return m_kind; }

private:
    QString m_text;
    Kind m_kind;
};
