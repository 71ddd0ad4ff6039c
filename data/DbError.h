#pragma once

#include <QString>
#include <stdexcept>

// The one error type of the logic layers. `text()` is what the user sees: the engine's own message for a
// refused statement, or a Chinese message of ours for a refusal the layer makes itself.
class DbError : public std::runtime_error
{
public:
    explicit DbError(const QString &text) : std::runtime_error(text.toStdString()), m_text(text) {}
    QString text() const { return m_text; }

private:
    QString m_text;
};
