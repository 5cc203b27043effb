#pragma once

// One running program per user. The first launch listens on a local socket in a folder only the user can
// reach ($XDG_RUNTIME_DIR, else Qt's per-user runtime folder), accepting only peers of its own user id; a
// later launch finds it there, sends "reopen" and ends. Where no private folder can be had, the program runs
// on its own (a warning, no single-instance guard) rather than not at all.
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace dorvane {

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  enum class Role {
    primary,     // listening: later launches reach this process
    secondary,   // another process runs and has been told to reopen; end this one
    standalone,  // no private folder or socket: run without the guard
  };

  // `directory`: the private folder for the socket; empty: privateRuntimeDirectory().
  explicit SingleInstance(QString directory = {}, QObject* parent = nullptr);
  ~SingleInstance() override;

  // Decides the role; call once, before the window is made.
  Role claim();

  // The user's runtime folder, when it exists, is a real folder (not a link), belongs to the user and no one
  // else may enter it; empty otherwise.
  static QString privateRuntimeDirectory();
  static bool isPrivateDirectory(const QString& path);
  static constexpr char kSocketName[] = "dorvane.instance";

 signals:
  // Another launch asked for the window.
  void reopenRequested();

 private:
  bool tellRunningInstance() const;
  bool listen();
  void acceptConnections();
  void readRequest(QLocalSocket* socket);

  QString directory_;
  QLocalServer* server_ = nullptr;
};

}  // namespace dorvane
