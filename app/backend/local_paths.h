#pragma once

// Where the application keeps its files. The environment is a parameter so that tests can give their own;
// callers normally use the defaults.
#include <optional>

#include <QDateTime>
#include <QProcessEnvironment>
#include <QString>

namespace dorvane {

// The first non-empty of USERPROFILE and HOME (each trimmed), else HOMEDRIVE followed by HOMEPATH when both are
// non-empty, else "".
QString resolveUserHomeDirectory(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// The application's base directory (also the engine's): <home>/.vellomir, or ".vellomir" relative to the working
// directory when there is no home directory.
QString resolveBorvikBaseDir(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// The working folder of a chat or task for which the user chose none: <home>/Vellomir/<yyyy-MM-dd-HH-mm-ss of
// `now` in local time> (relative to the working directory without a home directory). Creates nothing.
QString buildDefaultWorkspaceDirectory(const QDateTime& now = QDateTime::currentDateTime(),
                                       const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// <base>/legal-expert-prompt.md; the file may be missing.
QString resolveDefaultExpertPromptPath(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// The engine's transcript folder of a working folder: <base>/projects/<last component of the folder>, when it
// exists; none for an empty folder, one without a last component, or a transcript folder that does not exist.
std::optional<QString> findSdkSessionLogDir(
    const QString& workingFolder, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// <base>/client_logs, where the application log lives.
QString clientLogDirectory(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

}  // namespace dorvane
