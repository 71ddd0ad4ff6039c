#pragma once

#include <QString>
#include <memory>

class Connections;
class IniFile;
class LoginBackend;

// Start-up before the login, with the hourglass while the user waits; a failure has been shown to the user
// when it returns null. `appDir` holds the shipped image.
std::unique_ptr<LoginBackend> prepareDatabase(Connections &dc, IniFile &ini, const QString &appDir);
